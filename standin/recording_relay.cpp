#include "recording_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "text_util.h"

namespace orvanta::standin {

namespace {

sockaddr_in address_of(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        throw std::runtime_error("relay: not an IPv4 address: " + host);
    }
    return addr;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Follows the client's byte stream request by request: a head, then Content-Length bytes of
// body. A chunked body cannot be followed this simply; the connection is then left unrecorded
// and the server's own view of the headers is used.
class RequestSplitter {
public:
    template <typename Emit>
    void feed(const char* data, std::size_t size, Emit&& emit) {
        if (lost_) return;
        buffer_.append(data, size);
        while (true) {
            if (body_left_ > 0) {
                const std::size_t n = std::min(body_left_, buffer_.size());
                buffer_.erase(0, n);
                body_left_ -= n;
                if (body_left_ > 0) return;
            }
            const auto end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos) return;
            RawHeaders headers;
            std::string_view head(buffer_.data(), end);
            head.remove_prefix(std::min(head.size(), head.find("\r\n") + 2));  // request line
            while (!head.empty()) {
                const auto eol = head.find("\r\n");
                const std::string_view line = head.substr(0, eol);
                head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
                const auto colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim(line.substr(colon + 1))));
            }
            for (const auto& [name, value] : headers) {
                const std::string key = lower(name);
                if (key == "content-length") body_left_ = std::stoull(value);
                if (key == "transfer-encoding") lost_ = true;
            }
            buffer_.erase(0, end + 4);
            emit(std::move(headers));
            if (lost_) return;
        }
    }

private:
    std::string buffer_;
    std::size_t body_left_ = 0;
    bool lost_ = false;
};

}  // namespace

RecordingRelay::RecordingRelay(std::string host, int backend_port)
    : host_(std::move(host)), backend_port_(backend_port) {}

RecordingRelay::~RecordingRelay() {
    stop();
}

int RecordingRelay::start(int port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("relay: socket failed");
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr = address_of(host_, port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        throw std::runtime_error("relay: cannot listen on " + host_ + ":" + std::to_string(port));
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    acceptor_ = std::thread([this] { accept_loop(); });
    return ntohs(addr.sin_port);
}

void RecordingRelay::stop() {
    if (stopping_.exchange(true)) return;
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    std::list<Pump> pumps;
    {
        std::lock_guard lock(mutex_);
        pumps.swap(pumps_);
    }
    for (auto& p : pumps) p.thread.join();
}

std::optional<RawHeaders> RecordingRelay::take(int relay_port) {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(relay_port);
    if (it == pending_.end() || it->second.empty()) return std::nullopt;
    RawHeaders headers = std::move(it->second.front());
    it->second.pop_front();
    return headers;
}

void RecordingRelay::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = address_of(host_, backend_port_);
        if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (backend >= 0) ::close(backend);
            ::close(client);
            continue;
        }
        const int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ::setsockopt(backend, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard lock(mutex_);
        for (auto it = pumps_.begin(); it != pumps_.end();) {
            if (*it->done) {
                it->thread.join();
                it = pumps_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        pumps_.push_back({std::thread([this, client, backend, done] {
                              pump(client, backend);
                              *done = true;
                          }),
                          done});
    }
}

void RecordingRelay::pump(int client, int backend) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(backend, reinterpret_cast<sockaddr*>(&local), &len);
    const int key = ntohs(local.sin_port);
    RequestSplitter splitter;
    char buffer[16384];
    bool open = true;
    while (open && !stopping_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            if (i == 0) {
                // Noted before forwarding, so the record exists by the time the server reads it.
                splitter.feed(buffer, static_cast<std::size_t>(n), [&](RawHeaders headers) {
                    std::lock_guard lock(mutex_);
                    pending_[key].push_back(std::move(headers));
                });
            }
            open = send_all(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(client);
    ::close(backend);
    std::lock_guard lock(mutex_);
    pending_.erase(key);
}

}  // namespace orvanta::standin
