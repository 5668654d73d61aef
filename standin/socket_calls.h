#pragma once

// The socket calls the stand-in's relay and proxy share: the few that differ between BSD
// sockets and Winsock, and whole sends. Included by their sources only.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "recording_relay.h"

namespace orvanta::standin::sockets {

// The few calls that differ between BSD sockets and Winsock. Sockets are kept out of child
// processes on both (the tests start some).
#ifdef _WIN32
using Native = SOCKET;

inline Native native(SocketHandle s) {
    return static_cast<Native>(s);
}

inline void keep_from_children(SocketHandle s) {
    if (s != kNoSocket) SetHandleInformation(reinterpret_cast<HANDLE>(native(s)), HANDLE_FLAG_INHERIT, 0);
}

inline SocketHandle new_socket() {
    // Winsock counts its users; the HTTP library has usually started it already.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return kNoSocket;
    const auto s = static_cast<SocketHandle>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    keep_from_children(s);
    return s;
}

inline SocketHandle accept_connection(SocketHandle listener) {
    const auto s = static_cast<SocketHandle>(::accept(native(listener), nullptr, nullptr));
    keep_from_children(s);
    return s;
}

inline void close_socket(SocketHandle s) {
    ::closesocket(native(s));
}

inline int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return ::WSAPoll(fds, count, timeout_ms);
}

inline long send_some(SocketHandle s, const char* data, std::size_t size) {
    return ::send(native(s), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

inline long receive_some(SocketHandle s, char* buffer, std::size_t size) {
    return ::recv(native(s), buffer, static_cast<int>(size), 0);
}

inline constexpr int kShutBoth = SD_BOTH;
#else
using Native = int;

inline Native native(SocketHandle s) {
    return static_cast<Native>(s);
}

inline SocketHandle new_socket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

inline SocketHandle accept_connection(SocketHandle listener) {
    return ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

inline void close_socket(SocketHandle s) {
    ::close(native(s));
}

inline int poll_sockets(pollfd* fds, unsigned count, int timeout_ms) {
    return ::poll(fds, count, timeout_ms);
}

inline long send_some(SocketHandle s, const char* data, std::size_t size) {
    return ::send(native(s), data, size, MSG_NOSIGNAL);
}

inline long receive_some(SocketHandle s, char* buffer, std::size_t size) {
    return ::recv(native(s), buffer, size, 0);
}

inline constexpr int kShutBoth = SHUT_RDWR;
#endif

inline sockaddr_in address_of(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        throw std::runtime_error("stand-in: not an IPv4 address: " + host);
    }
    return addr;
}

inline bool send_all(SocketHandle s, const char* data, std::size_t size) {
    while (size > 0) {
        const long n = send_some(s, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A socket listening on host:port (0: any free port); throws when it cannot. `port` is set to
// the port it listens on.
inline SocketHandle listen_on(const std::string& host, int& port) {
    const SocketHandle s = new_socket();
    if (s == kNoSocket) throw std::runtime_error("stand-in: socket failed");
#ifndef _WIN32
    // (On Windows the same option would let another program take the port from under us.)
    const int yes = 1;
    ::setsockopt(native(s), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in addr = address_of(host, port);
    if (::bind(native(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(native(s), 64) != 0) {
        close_socket(s);
        throw std::runtime_error("stand-in: cannot listen on " + host + ":" + std::to_string(port));
    }
    socklen_t len = sizeof addr;
    ::getsockname(native(s), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

// A socket connected to host:port, or kNoSocket.
inline SocketHandle connect_to(const std::string& host, int port) {
    const SocketHandle s = new_socket();
    if (s == kNoSocket) return kNoSocket;
    sockaddr_in addr = address_of(host, port);
    if (::connect(native(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close_socket(s);
        return kNoSocket;
    }
    return s;
}

// Passes bytes between the two ends as they come, until either closes or `stopping` says so.
// `seen` hears of every piece before it is passed on (from the client or not); false ends the
// exchange without passing that piece.
using SeenPiece = std::function<bool(bool from_client, const char* data, std::size_t size)>;
inline void pump_both_ways(SocketHandle client, SocketHandle backend, const std::function<bool()>& stopping,
                           const SeenPiece& seen = {}) {
    char buffer[16384];
    bool open = true;
    while (open && !stopping()) {
        pollfd fds[2] = {{native(client), POLLIN, 0}, {native(backend), POLLIN, 0}};
        const SocketHandle ends[2] = {client, backend};
        if (poll_sockets(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const long n = receive_some(ends[i], buffer, sizeof buffer);
            open = n > 0 && (!seen || seen(i == 0, buffer, static_cast<std::size_t>(n))) &&
                   send_all(ends[1 - i], buffer, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace orvanta::standin::sockets
