#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF. On failure
// `bad_offset` (when given) receives the offset of the first byte that does not fit.
bool is_valid_utf8(std::string_view bytes, std::size_t* bad_offset = nullptr);

// UTF-8 text to ISO-8859-1 bytes; empty when the text is not valid UTF-8 or holds a character
// above U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view utf8);

// ISO-8859-1 bytes to UTF-8 text (every byte is a character, so this cannot fail).
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace orvanta
