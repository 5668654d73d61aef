#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_files.h"

namespace orvanta::testing {

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Debian's tinyproxy on a free loopback port, with a configuration file of its own in a temp
// folder (optionally asking for a Basic user and password), run in the foreground as a child of
// the test and ended with it. Its log records every request it handled.
class TinyProxy {
public:
    explicit TinyProxy(std::optional<std::pair<std::string, std::string>> basic_auth = std::nullopt) {
        port_ = free_loopback_port();
        std::string conf = "Port " + std::to_string(port_) +
                           "\n"
                           "Listen 127.0.0.1\n"
                           "Timeout 30\n"
                           "LogFile \"" +
                           log_file().string() +
                           "\"\n"
                           "LogLevel Info\n"
                           "MaxClients 20\n"
                           "Allow 127.0.0.1\n"
                           "DisableViaHeader Yes\n";
        if (basic_auth) conf += "BasicAuth " + basic_auth->first + " " + basic_auth->second + "\n";
        write_file(dir_ / "tinyproxy.conf", conf);
        process_ = std::make_unique<ChildProcess>(
            ORVANTA_TINYPROXY, std::vector<std::string>{"-d", "-c", (dir_ / "tinyproxy.conf").string()});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepts_connections(port_) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool ready() { return process_->running() && accepts_connections(port_); }
    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path log_file() const { return dir_ / "tinyproxy.log"; }
    std::string log() const { return read_file(log_file()); }
    std::string startup_output() const { return process_->out() + process_->err(); }

    // How many requests the proxy forwarded with this request line start ("GET http://...").
    int requests(const std::string& line_start) const {
        const std::string text = log();
        const std::string marker = "): " + line_start;
        int count = 0;
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            ++count;
        return count;
    }

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Clears the proxy variables for a test and puts back what was there afterwards, so neither
// the machine's settings nor one test's reach another.
class ProxyEnvironment {
public:
    ProxyEnvironment() {
        for (const char* name : kNames) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
    }
    ~ProxyEnvironment() {
        for (const char* name : kNames) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

    void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                             "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::map<std::string, std::string> saved_;
};

}  // namespace orvanta::testing
