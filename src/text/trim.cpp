#include "text/trim.h"

#include <array>
#include <cstddef>

namespace orvanta {
namespace {

// Multi-byte UTF-8 encodings of the white space characters above ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces{
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1C' && c <= '\x1F');
}

std::size_t space_at_front(std::string_view s) {
    if (s.empty()) return 0;
    if (is_ascii_space(s.front())) return 1;
    // Every wide space starts with a byte of 0xC2 or more: plain text leaves at once.
    if (static_cast<unsigned char>(s.front()) < 0xC2) return 0;
    for (std::string_view w : kWideSpaces) {
        if (s.starts_with(w)) return w.size();
    }
    return 0;
}

std::size_t space_at_back(std::string_view s) {
    if (s.empty()) return 0;
    if (is_ascii_space(s.back())) return 1;
    // Every wide space ends with a continuation byte.
    if ((static_cast<unsigned char>(s.back()) & 0xC0) != 0x80) return 0;
    for (std::string_view w : kWideSpaces) {
        if (s.ends_with(w)) return w.size();
    }
    return 0;
}

}  // namespace

std::string trim(std::string_view text) {
    while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return std::string(text);
}

}  // namespace orvanta
