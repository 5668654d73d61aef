#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "server/json_reply.h"

namespace orvanta::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The answer as the agent reads every answer of the service; nothing when it is refused there
// (not UTF-8, not JSON, too deep), which is a failed answer with its one line, not a crash.
inline std::optional<nlohmann::json> parsed_answer(std::string_view body) {
    try {
        return parse_json_reply(body);
    } catch (const ReplyFormatError&) {
        return std::nullopt;
    }
}

}  // namespace orvanta::fuzz
