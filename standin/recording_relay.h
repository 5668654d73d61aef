#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "socket_listener.h"

namespace orvanta::standin {

using RawHeaders = std::vector<std::pair<std::string, std::string>>;

// A byte-for-byte TCP relay in front of the HTTP server that notes the header lines of every
// request as they crossed the wire. The HTTP library percent-decodes header values and drops
// empty ones, and the upload's tests need to see exactly what the agent sent (an empty
// credential header included). Plain HTTP only.
class RecordingRelay {
public:
    RecordingRelay(std::string host, int backend_port);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    // Listens on host:port (0: any free port) and returns the port.
    int start(int port);
    void stop();

    // The header lines of the oldest request not yet taken that came through the backend
    // connection whose local port is `relay_port` (the server sees it as the peer's port).
    std::optional<RawHeaders> take(int relay_port);

    // The next `count` requests whose path is `path` reach the server, but its answer does not
    // go back: the client's connection is closed instead.
    void lose_answers(std::string path, int count);

private:
    void accept(SocketHandle client);
    void pump(SocketHandle client, SocketHandle backend);

    std::string host_;
    int backend_port_;
    SocketListener listener_;

    std::mutex mutex_;
    struct Pump {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Pump> pumps_;  // finished ones are joined as new connections arrive
    std::map<int, std::deque<RawHeaders>> pending_;
    std::map<std::string, int> answers_to_lose_;
};

}  // namespace orvanta::standin
