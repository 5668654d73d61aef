#include "text/url_user_info.h"

namespace orvanta {

namespace {

// Where an address's authority (user-info, host, port) ends: at its path, query or fragment, or
// where the address itself ends in running text.
bool ends_authority(char c) {
    switch (c) {
        case '/':
        case '?':
        case '#':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '"':
        case '\'':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string mask_url_user_info(std::string_view text) {
    static constexpr std::string_view kSeparator = "://";
    std::string masked;
    std::size_t from = 0;
    for (std::size_t at = text.find(kSeparator); at != std::string_view::npos;
         at = text.find(kSeparator, from)) {
        const std::size_t start = at + kSeparator.size();
        std::size_t end = start;
        while (end < text.size() && !ends_authority(text[end])) ++end;
        // The last "@" of the authority ends the user-info (a password may hold an "@" too).
        const std::size_t user_end = text.substr(start, end - start).rfind('@');
        if (user_end == std::string_view::npos) {
            masked.append(text.substr(from, end - from));
        } else {
            masked.append(text.substr(from, start - from)).append("***");
            masked.append(text.substr(start + user_end, end - start - user_end));
        }
        from = end;
    }
    masked.append(text.substr(from));
    return masked;
}

}  // namespace orvanta
