/*
 * Builds a form body by escaping names and values separately, so an "&" or "=" inside one cannot
 * pass for a separator.
 */
#include "server/form_encoding.h"

#include "text/ascii.h"

namespace orvanta {

std::string form_encode_value(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // Unsigned, since a negative char would shift to a negative index into kHex; byte 0xC3
        // must give "%C3".
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = is_ascii_alnum(c) || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out.push_back(c);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Tests the output, not the field: even an empty name and value leave "=" behind.
        if (!out.empty()) out.push_back('&');
        out += form_encode_value(name);
        out.push_back('=');
        out += form_encode_value(value);
    }
    return out;
}

}  // namespace orvanta
