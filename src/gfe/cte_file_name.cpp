#include "gfe/cte_file_name.h"

#include <array>

#include "text/ascii.h"

namespace orvanta {

namespace {

bool is_device_name(std::string_view stem) {
    static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : kPlain) {
        if (iequals_ascii(stem, device)) return true;
    }
    // COM and LPT followed by one digit, or by a superscript one, two or three (UTF-8).
    if (stem.size() < 4) return false;
    const std::string_view prefix = stem.substr(0, 3);
    if (!iequals_ascii(prefix, "COM") && !iequals_ascii(prefix, "LPT")) return false;
    const std::string_view number = stem.substr(3);
    if (number.size() == 1) return is_ascii_digit(number[0]);
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string last_path_component(std::string_view name) {
    const std::size_t cut = name.find_last_of("/\\:");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string cte_file_name(std::string_view nome_arquivo, std::string_view chave) {
    std::string name = last_path_component(nome_arquivo);
    if (name.empty()) name = last_path_component(std::string(chave) + ".xml");
    return name;
}

std::string distinct_cte_file_name(std::string_view arquivo, std::string_view chave, int attempt) {
    std::string name(chave);
    if (attempt > 1) name += "_" + std::to_string(attempt);
    name += "_";
    name += arquivo;
    return last_path_component(name);
}

std::optional<std::string> unusable_file_name(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "nome de arquivo com caractere de controle";
    }
    // Windows drops trailing dots and spaces from a name; what is left of "." or ".." (or of
    // "...", " ") is the folder itself or its parent.
    const std::size_t last_kept = name.find_last_not_of(". ");
    if (last_kept == std::string_view::npos) return "nome de arquivo invalido";
    // The device is chosen by the part before the first dot, trailing spaces ignored:
    // "nul.xml", "NUL .xml" and "Nul.tar.xml" all name NUL.
    std::string_view stem = name.substr(0, name.find('.'));
    stem = stem.substr(0, stem.find_last_not_of(' ') + 1);
    if (is_device_name(stem)) return "nome de arquivo reservado para dispositivo do sistema";
    return std::nullopt;
}

}  // namespace orvanta
