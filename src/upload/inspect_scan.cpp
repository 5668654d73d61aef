#include "upload/inspect_scan.h"

#include <cstddef>

#include "text/ascii.h"
#include "upload/cnpj.h"

namespace orvanta {
namespace {

constexpr std::size_t kCnpjDigits = 14;

bool digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    return text.size() - pos >= count && all_ascii_digits(text.substr(pos, count));
}

}  // namespace

// The pattern is "<cnpj" [^>]* ">" digit{14} "</cnpj>". Whatever sits between "<cnpj" and the
// digits can hold no ">", so an opening always ends at the first ">" after its name: every
// "<cnpj" since the previous ">" shares that one candidate, and one pass with a few bytes of
// state finds the leftmost match without backtracking. The digits and the closing tag hold no
// "<cnpj" of their own, so at most one candidate is being checked at any time.
void CnpjElementScanner::step(char c) {
    if (tail_ >= 0) {
        if (tail_ < kDigits) {
            if (is_ascii_digit(c)) {
                digits_[static_cast<std::size_t>(tail_++)] = c;
            } else {
                tail_ = -1;
            }
        } else if (ascii_lower(c) == kClose[static_cast<std::size_t>(tail_ - kDigits)]) {
            if (++tail_ == kDigits + static_cast<int>(kClose.size())) {
                found_ = true;
                return;
            }
        } else {
            tail_ = -1;
        }
    }
    if (c == '>') {
        if (armed_) tail_ = 0;
        armed_ = false;
        open_ = 0;
    } else if (!armed_) {
        if (c == '<') {
            open_ = 1;
        } else if (open_ > 0 && ascii_lower(c) == kOpen[open_]) {
            if (++open_ == kOpen.size()) {
                armed_ = true;
                open_ = 0;
            }
        } else {
            open_ = 0;
        }
    }
}

void CnpjElementScanner::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && !found_) {
        // Nothing under way: only the next "<" (or, once armed, the next ">") can change the
        // state, so skip to it; this is most of a file.
        if (tail_ < 0 && open_ == 0) {
            const std::size_t next = bytes.find(armed_ ? '>' : '<', i);
            if (next == std::string_view::npos) return;
            i = next;
        }
        step(bytes[i++]);
    }
}

std::string CnpjElementScanner::cnpj() const {
    return found_ ? std::string(digits_.data(), digits_.size()) : std::string();
}

std::string find_cnpj_element_in_bytes(std::string_view bytes) {
    CnpjElementScanner scanner;
    scanner.feed(bytes);
    return scanner.cnpj();
}

std::string find_valid_cnpj_in_path(std::string_view path_utf8) {
    // Bytes of multi-byte UTF-8 sequences are never ASCII digits, so scanning bytes gives the
    // same pieces as scanning characters.
    std::size_t pos = 0;
    while (pos < path_utf8.size()) {
        if (digits_at(path_utf8, pos, kCnpjDigits)) {
            const std::string_view piece = path_utf8.substr(pos, kCnpjDigits);
            if (is_valid_cnpj(piece)) return std::string(piece);
            pos += kCnpjDigits;
        } else {
            ++pos;
        }
    }
    return {};
}

}  // namespace orvanta
