#include "update/version.h"

#include <string>
#include <vector>

#include "text/ascii.h"
#include "text/trim.h"

namespace orvanta {

namespace {

// One piece of a version: an integer of any length, kept as its digits without leading zeros
// ("0" for zero, which is never negative).
struct Piece {
    bool negative = false;
    std::string digits = "0";
};

// Reads one piece; false when it is not an optional sign followed by ASCII digits. Underscores
// between digits and digits of other scripts are not accepted: a service publishes plain
// numbers.
bool read_piece(std::string_view raw, Piece& out) {
    const std::string trimmed = trim(raw);
    std::string_view text = trimmed;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    if (!all_ascii_digits(text)) return false;
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    out.digits = std::string(text);
    out.negative = negative && out.digits != "0";
    return true;
}

bool has_control_or_inner_blank(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    // Inside the trimmed text a blank of any kind is one: an ASCII space, or the first byte of
    // a Unicode one (no other non-ASCII byte could make a version either).
    const std::string trimmed = trim(text);
    for (const char c : trimmed) {
        if (c == ' ' || static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

std::vector<Piece> read_version(std::string_view text) {
    if (has_control_or_inner_blank(text)) return {Piece{}};
    std::vector<Piece> pieces;
    for (;;) {
        const auto dot = text.find('.');
        Piece piece;
        if (!read_piece(text.substr(0, dot), piece)) return {Piece{}};
        pieces.push_back(std::move(piece));
        if (dot == std::string_view::npos) return pieces;
        text.remove_prefix(dot + 1);
    }
}

// <0, 0, >0 as a is below, equal to or above b.
int compare(const Piece& a, const Piece& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude = 0;
    if (a.digits.size() != b.digits.size())
        magnitude = a.digits.size() < b.digits.size() ? -1 : 1;
    else
        magnitude = a.digits.compare(b.digits) < 0 ? -1 : (a.digits == b.digits ? 0 : 1);
    return a.negative ? -magnitude : magnitude;
}

}  // namespace

bool is_clean_version_text(std::string_view text) {
    return !has_control_or_inner_blank(text);
}

bool _versao_maior(std::string_view a, std::string_view b) {
    const std::vector<Piece> left = read_version(a);
    const std::vector<Piece> right = read_version(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (const int order = compare(left[i], right[i]); order != 0) return order > 0;
    }
    return left.size() > right.size();
}

}  // namespace orvanta
