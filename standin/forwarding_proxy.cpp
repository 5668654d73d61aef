/*
 * Runs a small HTTP proxy on the loopback address that sends each request to one fixed backend,
 * whatever host the target names. Each accepted connection gets its own thread in serve, which
 * collects the request head, rewrites it, checks credentials when they are required, connects to
 * the backend and then relays bytes both ways. The mutex guards what the threads share with the
 * callers: the required credentials, the request log and the list of threads.
 */
#include "forwarding_proxy.h"

#include <string_view>

#include "socket_calls.h"
#include "standin_data.h"
#include "text_util.h"

namespace orvanta::standin {

using namespace sockets;

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;

void answer_and_close(SocketHandle client, std::string_view status) {
    const std::string answer =
        "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send_all(client, answer.data(), answer.size());
    close_socket(client);
}

// The value of the request's Proxy-Authorization header, empty when it has none.
std::string proxy_authorization(std::string_view head) {
    while (!head.empty()) {
        const std::size_t eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && iequals(trim(line.substr(0, colon)), "proxy-authorization"))
            return std::string(trim(line.substr(colon + 1)));
    }
    return {};
}

// The head as the backend gets it: the target in origin form, the proxy's own headers gone and
// the connection closed after the answer. Empty when the request line is not in absolute form.
std::string origin_form_head(std::string_view head, std::string& request_line) {
    const std::size_t line_end = head.find("\r\n");
    request_line = std::string(head.substr(0, line_end));
    const std::size_t method_end = request_line.find(' ');
    const std::size_t target_end = request_line.rfind(' ');
    if (method_end == std::string::npos || target_end <= method_end) return {};
    const std::string_view target =
        std::string_view(request_line).substr(method_end + 1, target_end - method_end - 1);
    constexpr std::string_view kScheme = "http://";
    if (target.substr(0, kScheme.size()) != kScheme) return {};
    const std::size_t path_start = target.find('/', kScheme.size());
    const std::string_view path = path_start == std::string_view::npos ? "/" : target.substr(path_start);

    std::string out =
        request_line.substr(0, method_end + 1) + std::string(path) + request_line.substr(target_end) + "\r\n";
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
        const std::size_t eol = rest.find("\r\n");
        const std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
        const std::string name = lower(std::string(trim(line.substr(0, line.find(':')))));
        if (name == "connection" || name == "proxy-connection" || name == "proxy-authorization" ||
            name == "keep-alive")
            continue;
        out.append(line).append("\r\n");
    }
    // The head arrives without its closing blank line, so it is put back here. Asking for a close
    // lets the end of the answer show as the end of the connection.
    out += "Connection: close\r\n\r\n";
    request_line.resize(target_end);
    return out;
}

}  // namespace

ForwardingProxy::ForwardingProxy(std::string backend_host, int backend_port)
    : backend_host_(std::move(backend_host)), backend_port_(backend_port) {}

ForwardingProxy::~ForwardingProxy() {
    stop();
}

void ForwardingProxy::require_basic(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    required_credentials_ = "Basic " + base64_encode(user + ":" + password);
}

int ForwardingProxy::start() {
    // Port 0 lets the system pick a free port.
    return listener_.start("127.0.0.1", 0, [this](SocketHandle client) {
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    });
}

void ForwardingProxy::stop() {
    if (listener_.stopping()) return;
    listener_.stop();
    std::list<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined outside the lock because serve takes the same mutex; joining
        // while holding it could wait forever.
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
}

std::vector<std::string> ForwardingProxy::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ForwardingProxy::serve(SocketHandle client) {
    std::string received;
    char buffer[16384];
    std::size_t head_end = std::string::npos;
    // Waits in steps of 100 ms so that a silent client cannot hold up stop() for long. The size is
    // checked before each read, so the last one may go past the limit.
    while (head_end == std::string::npos && received.size() < kMaxHeadBytes && !listener_.stopping()) {
        pollfd p{native(client), POLLIN, 0};
        if (poll_sockets(&p, 1, 100) <= 0) continue;
        const long n = receive_some(client, buffer, sizeof buffer);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        // Searches everything received so far, so a blank line split between two reads is still
        // found.
        head_end = received.find("\r\n\r\n");
    }
    if (head_end == std::string::npos) return close_socket(client);

    std::string request_line;
    const std::string_view received_head = std::string_view(received).substr(0, head_end);
    const std::string head = origin_form_head(received_head, request_line);
    if (head.empty()) return answer_and_close(client, "400 Bad Request");
    {
        std::unique_lock lock(mutex_);
        if (!required_credentials_.empty() && proxy_authorization(received_head) != required_credentials_) {
            // Released before sending, so a slow client does not block the other connections.
            lock.unlock();
            const std::string answer =
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n";
            send_all(client, answer.data(), answer.size());
            return close_socket(client);
        }
    }
    const SocketHandle backend = connect_to(backend_host_, backend_port_);
    if (backend == kNoSocket) return answer_and_close(client, "502 Bad Gateway");
    {
        // Logged once the backend is reached and before anything is forwarded: requests answered
        // with 400, 407 or 502 here are not listed, and a relayed one is listed before its answer
        // can arrive.
        std::lock_guard lock(mutex_);
        requests_.push_back(request_line);
    }
    // The read that completed the head may have brought the start of the body along; those bytes
    // must go out before the relay, which sees just what is still in the socket.
    const std::string_view body_start = std::string_view(received).substr(head_end + 4);
    // Then both ways, byte for byte, until the backend closes after its answer.
    if (send_all(backend, head.data(), head.size()) &&
        send_all(backend, body_start.data(), body_start.size()))
        pump_both_ways(client, backend, [this] { return listener_.stopping(); });
    close_socket(backend);
    close_socket(client);
}

}  // namespace orvanta::standin
