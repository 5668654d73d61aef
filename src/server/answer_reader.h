#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_client.h"

namespace orvanta {

// What the header lines and body pieces of one answer came to.
struct ReadAnswer {
    long status = 0;  // of the last status line seen; 0 before any
    std::string reason;
    std::string body;  // empty when a success body went to the sink
    std::vector<HttpHeader> headers;
};

// Why the reader ended a transfer by taking less than it was handed.
struct ReadFaults {
    bool body_too_long = false;
    bool headers_too_long = false;
    bool out_of_memory = false;
    bool sink_refused = false;
};

// Gathers one answer as libcurl hands it over: the status line, the header lines and the body,
// with the bounds on their size, and a success body passed on to the request's sink. Each
// method answers how many bytes it took; fewer than given ends the transfer, and faults() says
// why. Nothing here throws: it runs inside libcurl, which is C.
class AnswerReader {
public:
    using Sink = std::function<bool(std::string_view piece)>;

    // Ready for a new transfer: at most `max_body` bytes of the body (0: no limit), a success
    // body handed to `sink` when there is one.
    void start(std::size_t max_body, const Sink* sink);

    // One header line, of the answer or of an interim one before it. The last status line wins,
    // which is the one whose reason phrase the caller gets.
    std::size_t header_line(std::string_view line) noexcept;
    std::size_t body_piece(std::string_view piece) noexcept;

    ReadAnswer& answer() { return answer_; }
    const ReadFaults& faults() const { return faults_; }

private:
    std::size_t pass_to_sink(std::string_view piece) noexcept;
    std::size_t keep(std::string_view piece) noexcept;

    ReadAnswer answer_;
    ReadFaults faults_;
    std::size_t header_bytes_ = 0;
    std::size_t max_body_ = kDefaultMaxBodyBytes;
    // Where a success body goes instead of answer_.body, and how much of it went there.
    const Sink* sink_ = nullptr;
    std::size_t sunk_ = 0;
};

}  // namespace orvanta
