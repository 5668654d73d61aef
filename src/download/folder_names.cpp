#include "download/folder_names.h"

#include <cstdint>
#include <optional>

namespace orvanta {

namespace {

bool is_invalid_in_name(unsigned char c) {
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            return c <= 0x1F;
    }
}

bool is_unicode_space(std::uint32_t cp) {
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code point of the two- or three-byte UTF-8 sequence text[at, at + len), or nothing when
// those bytes are not one.
std::optional<std::uint32_t> decode(std::string_view text, std::size_t at, std::size_t len) {
    if (at + len > text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (len == 2 ? (lead & 0xE0) != 0xC0 : (lead & 0xF0) != 0xE0) return std::nullopt;
    std::uint32_t cp = len == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return cp;
}

// The byte length of the white space that starts at `at` (forward) or ends at `at` (backward),
// or 0. Besides the ASCII space, the Unicode spaces a name can carry: NEL, no-break space, the
// typographic spaces, the line and paragraph separators, the ideographic space. Tabs, line feeds
// and the other control characters were already replaced by "_" at this point.
std::size_t space_at(std::string_view text, std::size_t at, bool backward) {
    if (backward ? at == 0 : at >= text.size()) return 0;
    if (text[backward ? at - 1 : at] == ' ') return 1;
    for (std::size_t len = 2; len <= 3; ++len) {
        if (backward && len > at) break;
        const auto cp = decode(text, backward ? at - len : at, len);
        if (cp) return is_unicode_space(*cp) ? len : 0;
    }
    return 0;
}

}  // namespace

std::string sanitizar_nome_pasta(std::string_view nome) {
    std::string name(nome);
    for (char& c : name) {
        if (is_invalid_in_name(static_cast<unsigned char>(c))) c = '_';
    }
    std::size_t begin = 0;
    std::size_t end = name.size();
    const std::string_view view(name);
    while (std::size_t n = space_at(view.substr(0, end), begin, false)) begin += n;
    while (std::size_t n = space_at(view.substr(begin), end - begin, true)) end -= n;
    // Windows drops trailing dots and spaces from names; removing them here keeps the folder the
    // agent checks the same one it writes to.
    while (end > begin && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
    if (begin == end) return "Desconhecido";
    return name.substr(begin, end - begin);
}

std::string answer_text(const nlohmann::json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

std::string type_folder_name(const nlohmann::json& tipo_documento, bool strip_enum_prefix) {
    std::string tipo = answer_text(tipo_documento);
    if (tipo.empty()) tipo = "OUTROS";
    if (strip_enum_prefix) {
        static constexpr std::string_view kPrefix = "TipoDocumento.";
        for (auto at = tipo.find(kPrefix); at != std::string::npos; at = tipo.find(kPrefix, at)) {
            tipo.erase(at, kPrefix.size());
        }
    }
    return sanitizar_nome_pasta(tipo);
}

std::string document_file_name(std::string_view key) {
    return sanitizar_nome_pasta(key) + ".xml";
}

}  // namespace orvanta
