/*
 * Runs an accept loop on its own thread between start and stop. The poll wakes at least every 100
 * ms to check the stop flag, and clients are handed over on that same thread, so a slow callback
 * delays the next accept.
 */
#include "socket_listener.h"

#include "socket_calls.h"

namespace orvanta::standin {

using namespace sockets;

SocketListener::~SocketListener() {
    stop();
}

int SocketListener::start(const std::string& host, int port, OnClient on_client) {
    on_client_ = std::move(on_client);
    socket_ = listen_on(host, port);
    acceptor_ = std::thread([this] { accept_loop(); });
    return port;
}

void SocketListener::stop() {
    if (stopping_.exchange(true)) return;
    if (socket_ != kNoSocket) ::shutdown(native(socket_), kShutBoth);
    if (acceptor_.joinable()) acceptor_.join();
    // Closed only after the join, because the accepting thread uses this handle until then.
    if (socket_ != kNoSocket) close_socket(socket_);
}

void SocketListener::accept_loop() {
    while (!stopping_) {
        pollfd p{native(socket_), POLLIN, 0};
        if (poll_sockets(&p, 1, 100) <= 0) continue;
        const SocketHandle client = accept_connection(socket_);
        if (client != kNoSocket) on_client_(client);
    }
}

}  // namespace orvanta::standin
