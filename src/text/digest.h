#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The SHA-256 digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// True when two digests in hexadecimal are the same, letter case aside. An empty one matches
// nothing.
bool same_digest(std::string_view a, std::string_view b);

}  // namespace orvanta
