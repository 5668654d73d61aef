/*
 * Builds the path and query of each request, without scheme or host. Text arguments pass through
 * encode_address_value before they are joined in; page numbers and limits are appended as plain
 * decimals.
 */
#include "download/request_paths.h"

namespace orvanta {

std::string encode_address_value(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool dots_only = value == "." || value == "..";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // A plain char may be signed: without the cast, a byte such as 0xC3 could turn negative
        // and b >> 4 would index outside kHex.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '_' || b == '~' || (b == '.' && !dots_only);
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High half first: "/" is 0x2F, giving "2" then "F", so "%2F".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string documentos_path(int page, std::string_view cnpj) {
    std::string path = "/api/documentos?limit=" + std::to_string(kPageSize) + "&page=" + std::to_string(page);
    if (!cnpj.empty()) path += "&filial=" + encode_address_value(cnpj);
    return path;
}

std::string single_listing_path() {
    return "/api/documentos?limit=" + std::to_string(kSingleListingLimit);
}

std::string filiais_path(std::string_view cnpj) {
    return "/api/empresas/" + encode_address_value(cnpj) + "/filiais";
}

std::string download_path(std::string_view key) {
    return "/download/" + encode_address_value(key);
}

}  // namespace orvanta
