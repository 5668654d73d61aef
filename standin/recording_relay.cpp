/*
 * Relays each client connection to the backend on a thread of its own, keeping a copy of the
 * request heads that pass. Heads are queued under the local port of the backend connection, which
 * the server sees as the peer's port and uses to take them back in order. One mutex guards the
 * queues, the list of threads and the answers to drop. Pump threads take that mutex too, so they
 * must not be joined under it while still running.
 */
#include "recording_relay.h"

#include <algorithm>
#include <stdexcept>

#include "socket_calls.h"
#include "text_util.h"

namespace orvanta::standin {

using namespace sockets;

namespace {

// Follows the client's byte stream request by request: a head, then Content-Length bytes of
// body. A chunked body cannot be followed this simply; the connection is then left unrecorded
// and the server's own view of the headers is used.
class RequestSplitter {
public:
    // A piece may stop in the middle of a head or hold several requests. What is incomplete waits
    // in buffer_ for the next call, and emit runs once for each head completed.
    template <typename Emit>
    void feed(const char* data, std::size_t size, Emit&& emit) {
        if (lost_) return;
        buffer_.append(data, size);
        while (true) {
            if (body_left_ > 0) {
                // Body bytes are counted and dropped: with 10 left and 4 buffered, 4 are erased, 6
                // remain and the call returns to wait for more.
                const std::size_t n = std::min(body_left_, buffer_.size());
                buffer_.erase(0, n);
                body_left_ -= n;
                if (body_left_ > 0) return;
            }
            const auto end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos) return;
            RawHeaders headers;
            std::string_view head(buffer_.data(), end);
            // Set before emit runs, so the callback can ask path() about the request it is being
            // given.
            path_ = request_path(head.substr(0, head.find("\r\n")));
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
                // The head of a chunked request is still emitted below; it is the later requests
                // on this connection that go unrecorded.
                if (key == "transfer-encoding") lost_ = true;
            }
            // head and line are views into buffer_, so this erase has to come after the headers
            // and the path have been copied out.
            buffer_.erase(0, end + 4);
            emit(std::move(headers));
            if (lost_) return;
        }
    }

    // The path of the last request whose head went by, without its query.
    const std::string& path() const { return path_; }

private:
    static std::string request_path(std::string_view request_line) {
        const auto start = request_line.find(' ');
        if (start == std::string_view::npos) return {};
        std::string_view target = request_line.substr(start + 1);
        target = target.substr(0, target.find(' '));
        return std::string(target.substr(0, target.find('?')));
    }

    std::string path_;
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
    return listener_.start(host_, port, [this](SocketHandle client) { accept(client); });
}

void RecordingRelay::stop() {
    // The destructor calls stop() again after an explicit stop, and that second call ends here.
    if (listener_.stopping()) return;
    // Stopped first: once the accepting thread is joined, no new pump can be added, and running
    // pumps see stopping() turn true at their next check.
    listener_.stop();
    std::list<Pump> pumps;
    {
        // The list is taken out under the lock but joined without it, since a pump locks mutex_
        // once more before it ends.
        std::lock_guard lock(mutex_);
        pumps.swap(pumps_);
    }
    for (auto& p : pumps) p.thread.join();
}

void RecordingRelay::lose_answers(std::string path, int count) {
    std::lock_guard lock(mutex_);
    answers_to_lose_[std::move(path)] = count;
}

std::optional<RawHeaders> RecordingRelay::take(int relay_port) {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(relay_port);
    if (it == pending_.end() || it->second.empty()) return std::nullopt;
    RawHeaders headers = std::move(it->second.front());
    it->second.pop_front();
    return headers;
}

void RecordingRelay::accept(SocketHandle client) {
    const SocketHandle backend = connect_to(host_, backend_port_);
    if (backend == kNoSocket) {
        close_socket(client);
        return;
    }
    // (char, not int, is what Winsock's declaration takes; the value is the same.)
    const int yes = 1;
    const auto* on = reinterpret_cast<const char*>(&yes);
    ::setsockopt(native(client), IPPROTO_TCP, TCP_NODELAY, on, sizeof yes);
    ::setsockopt(native(backend), IPPROTO_TCP, TCP_NODELAY, on, sizeof yes);
    std::lock_guard lock(mutex_);
    for (auto it = pumps_.begin(); it != pumps_.end();) {
        // done is set after pump() has returned and released mutex_, so this join cannot deadlock
        // although the lock is held here.
        if (*it->done) {
            it->thread.join();
            it = pumps_.erase(it);
        } else {
            ++it;
        }
    }
    // Shared by the thread and its list entry, because the thread may finish before the entry is
    // even added.
    auto done = std::make_shared<std::atomic<bool>>(false);
    pumps_.push_back({std::thread([this, client, backend, done] {
                          pump(client, backend);
                          *done = true;
                      }),
                      done});
}

void RecordingRelay::pump(SocketHandle client, SocketHandle backend) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(native(backend), reinterpret_cast<sockaddr*>(&local), &len);
    // This end's port on the backend connection, in host byte order, is the key that take() is
    // given.
    const int key = ntohs(local.sin_port);
    RequestSplitter splitter;
    bool lose_answer = false;
    pump_both_ways(
        client, backend, [this] { return listener_.stopping(); },
        [&](bool from_client, const char* data, std::size_t size) {
            // The request has been passed on by now; refusing the first piece of the answer ends
            // the exchange, and both sockets are closed below.
            if (!from_client) return !lose_answer;
            // Noted before forwarding, so the record exists by the time the server reads it.
            splitter.feed(data, size, [&](RawHeaders headers) {
                std::lock_guard lock(mutex_);
                pending_[key].push_back(std::move(headers));
                if (auto it = answers_to_lose_.find(splitter.path()); it != answers_to_lose_.end()) {
                    lose_answer = true;
                    // With a count of 2, the first match leaves 1 and the second reaches 0 and
                    // removes the entry, so a third request is answered.
                    if (--it->second <= 0) answers_to_lose_.erase(it);
                }
            });
            return true;
        });
    close_socket(client);
    close_socket(backend);
    std::lock_guard lock(mutex_);
    // Heads nobody took are dropped with the connection; otherwise a later connection given the
    // same local port would find them at the front of its queue.
    pending_.erase(key);
}

}  // namespace orvanta::standin
