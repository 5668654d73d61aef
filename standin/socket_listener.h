#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace orvanta::standin {

// A socket: a file descriptor on POSIX, a SOCKET (as wide as a pointer) on Windows. Both systems'
// "no socket" is -1 here.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Accepts connections on a thread of its own and hands each new one to its owner, until stopped.
class SocketListener {
public:
    using OnClient = std::function<void(SocketHandle client)>;

    SocketListener() = default;
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    // Listens on host:port (0: any free port) and returns the port; throws when it cannot.
    int start(const std::string& host, int port, OnClient on_client);
    // Stops accepting and waits for the accepting thread. Connections already handed over are
    // the owner's.
    void stop();
    bool stopping() const { return stopping_; }

private:
    void accept_loop();

    SocketHandle socket_ = kNoSocket;
    OnClient on_client_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

}  // namespace orvanta::standin
