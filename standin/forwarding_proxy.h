#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "socket_listener.h"

namespace orvanta::standin {

// A plain-HTTP proxy in front of one server, for the proxy tests on systems without a proxy
// program of their own: it takes requests in absolute form ("GET http://cofre.test:8080/x"),
// notes each one, and hands it to the backend in origin form whatever host it names, so an
// agent can be pointed at made-up host names that only the proxy knows how to reach. One
// request per connection (the backend is asked to close after it); no CONNECT.
class ForwardingProxy {
public:
    ForwardingProxy(std::string backend_host, int backend_port);
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy&) = delete;
    ForwardingProxy& operator=(const ForwardingProxy&) = delete;

    // Listens on 127.0.0.1 at a free port and returns it.
    int start();
    // From now on a request without this user and password (Basic) is refused with 407.
    void require_basic(const std::string& user, const std::string& password);
    void stop();

    // The request lines forwarded so far, as they arrived ("POST http://cofre.test:80/api/x"),
    // without the protocol version.
    std::vector<std::string> requests() const;

private:
    void serve(SocketHandle client);

    std::string backend_host_;
    int backend_port_;
    SocketListener listener_;

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::string required_credentials_;  // "Basic ..." as the header carries it; empty: none
    std::list<std::thread> connections_;
};

}  // namespace orvanta::standin
