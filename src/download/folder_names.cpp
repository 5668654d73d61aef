#include "download/folder_names.h"

#include "text/trim.h"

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

}  // namespace

std::string sanitizar_nome_pasta(std::string_view nome) {
    std::string name(nome);
    for (char& c : name) {
        if (is_invalid_in_name(static_cast<unsigned char>(c))) c = '_';
    }
    // Control characters are "_" by now, so what the trim takes is spaces, Unicode ones included.
    name = trim(name);
    // Windows drops trailing dots and spaces from names; removing them here keeps the folder the
    // agent checks the same one it writes to.
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
    if (end == 0) return "Desconhecido";
    name.resize(end);
    return name;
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
