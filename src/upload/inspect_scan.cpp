#include "upload/inspect_scan.h"

#include <cstddef>

#include "text/ascii.h"
#include "upload/cnpj.h"

namespace orvanta {
namespace {

constexpr std::size_t kCnpjDigits = 14;

// True when `text` at `pos` (at most its size) starts with `word` in any ASCII letter case.
bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word) {
    return starts_with_ascii_nocase(text.substr(pos), word);
}

bool digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    return text.size() - pos >= count && all_ascii_digits(text.substr(pos, count));
}

}  // namespace

std::string find_cnpj_element_in_bytes(std::string_view bytes) {
    // Whatever sits between "<cnpj" and the digits can hold no ">", so the opening tag always
    // ends at the first ">" after its name: one candidate per "<cnpj", no backtracking. The
    // position of that ">" is remembered, so a file full of "<cnpj" without any ">" stays
    // linear instead of searching the rest of the file once per opening.
    std::size_t gt = 0;
    bool gt_known = false;
    for (std::size_t lt = bytes.find('<'); lt != std::string_view::npos; lt = bytes.find('<', lt + 1)) {
        if (!starts_with_nocase(bytes, lt + 1, "cnpj")) continue;
        const std::size_t after_name = lt + 5;
        if (!gt_known || gt < after_name) {
            gt = bytes.find('>', after_name);
            gt_known = true;
        }
        if (gt == std::string_view::npos) return {};  // no ">" left anywhere: nothing can match
        const std::size_t digits = gt + 1;
        if (!digits_at(bytes, digits, kCnpjDigits)) continue;
        const std::size_t close = digits + kCnpjDigits;
        if (starts_with_nocase(bytes, close, "</cnpj>")) {
            return std::string(bytes.substr(digits, kCnpjDigits));
        }
    }
    return {};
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
