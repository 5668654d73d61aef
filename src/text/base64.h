#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// nullopt when the text is not valid Base64 (white space between groups is tolerated).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvanta
