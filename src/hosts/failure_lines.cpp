#include "hosts/failure_lines.h"

#include <array>
#include <string>

#include "text/ascii.h"

namespace orvanta {

namespace {

// Bytes of a multi-byte UTF-8 character count as letters, so "falhas" or "falhá" are other words.
bool is_letter(char c) {
    return is_ascii_alpha(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Whether word stands in text as a whole word ("erro" in "erro de rede", not in "Erros: 0").
bool has_word(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !is_letter(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool ends = end == text.size() || !is_letter(text[end]);
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

bool is_failure_line(std::string_view message) {
    const std::string text = ascii_lowercase(message);
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.starts_with("->")) rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    for (std::string_view prefix : {"download:", "gfe:", "atualizacao:"}) {
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.starts_with("aviso:")) return false;
    // What a line says about itself comes before its first colon; after it come names (files,
    // keys) and the system's reason, which may hold any word.
    const std::string_view head = rest.substr(0, rest.find(':'));
    if (has_word(head, "erro") || has_word(head, "falha")) return true;
    return rest.starts_with("nao consegui") || rest.starts_with("nao foi possivel");
}

}  // namespace orvanta
