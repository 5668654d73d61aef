#include "server/answer_reader.h"

#include <algorithm>

#include "text/ascii.h"

namespace orvanta {

namespace {

// Header lines of one answer, all together; curl limits each line, not their number.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;

std::string trim_crlf_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                           text[end - 1] == '\t')) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// "HTTP/1.1 404 Not Found": the code, then whatever follows it is the reason. A code that is not
// three digits leaves the status at 0.
void read_status_line(std::string_view line, ReadAnswer& answer) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return;
    const std::string_view code = line.substr(first + 1, 3);
    if (code.size() == 3 && all_ascii_digits(code)) {
        answer.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    }
    const auto second = line.find(' ', first + 1);
    if (second != std::string_view::npos) answer.reason = trim_crlf_space(line.substr(second + 1));
}

}  // namespace

void AnswerReader::start(std::size_t max_body, const Sink* sink) {
    answer_.body.clear();
    answer_.reason.clear();
    answer_.status = 0;
    answer_.headers.clear();
    faults_ = ReadFaults{};
    header_bytes_ = 0;
    max_body_ = max_body;
    sink_ = sink;
    sunk_ = 0;
}

std::size_t AnswerReader::header_line(std::string_view line) noexcept {
    header_bytes_ += line.size();
    if (header_bytes_ > kMaxHeaderBytes) {
        faults_.headers_too_long = true;
        return 0;
    }
    try {
        if (line.substr(0, 5) == "HTTP/") {
            answer_.reason.clear();
            answer_.headers.clear();
            answer_.body.clear();
            answer_.status = 0;
            read_status_line(line, answer_);
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            answer_.headers.emplace_back(trim_crlf_space(line.substr(0, colon)),
                                         trim_crlf_space(line.substr(colon + 1)));
        }
    } catch (...) {
        faults_.out_of_memory = true;
        return 0;
    }
    return line.size();
}

std::size_t AnswerReader::body_piece(std::string_view piece) noexcept {
    if (sink_ != nullptr && answer_.status >= 200 && answer_.status <= 299) return pass_to_sink(piece);
    return keep(piece);
}

std::size_t AnswerReader::pass_to_sink(std::string_view piece) noexcept {
    if (max_body_ != 0 && piece.size() > max_body_ - std::min(max_body_, sunk_)) {
        faults_.body_too_long = true;
        return 0;
    }
    bool taken = false;
    try {
        taken = (*sink_)(piece);
    } catch (...) {
    }
    if (!taken) {
        faults_.sink_refused = true;
        return 0;
    }
    sunk_ += piece.size();
    return piece.size();
}

std::size_t AnswerReader::keep(std::string_view piece) noexcept {
    // With a sink, only redirect and error bodies come here: they are never large.
    const std::size_t cap = sink_ != nullptr ? kDefaultMaxBodyBytes : max_body_;
    const std::size_t room = cap - std::min(cap, answer_.body.size());
    const bool too_long = cap != 0 && piece.size() > room;
    try {
        // Of a body too long, what fits is kept: an error answer is reported with it.
        answer_.body.append(piece.data(), too_long ? room : piece.size());
    } catch (...) {
        faults_.out_of_memory = true;
        return 0;
    }
    if (too_long) {
        faults_.body_too_long = true;
        return 0;
    }
    return piece.size();
}

}  // namespace orvanta
