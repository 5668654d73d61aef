#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace orvanta {

// A reply body that is not UTF-8 or not JSON. what() says which, fit for a log line.
class ReplyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects an answer may have; the service's answers need a
// handful of levels.
inline constexpr int kMaxReplyDepth = 64;

// Decodes a reply body as UTF-8 and parses it as one JSON document. A leading byte-order mark
// is refused like any other stray character (the JSON library would skip it silently), and so is
// a document nested deeper than kMaxReplyDepth.
nlohmann::json parse_json_reply(std::string_view body);

}  // namespace orvanta
