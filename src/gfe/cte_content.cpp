#include "gfe/cte_content.h"

#include <cstdio>

#include "text/base64.h"

namespace orvanta {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::optional<std::string> fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_cte_content(std::string_view text, std::string* error) {
    // Keep the alphabet and the padding; skip every other ASCII character; refuse the rest.
    std::string data;
    std::string padding;
    data.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(c));
            return fail(error, "conteudo Base64 com caractere nao ASCII (byte " + std::string(byte) +
                                   " na posicao " + std::to_string(i) + ")");
        }
        if (c == '=') {
            padding.push_back(c);
        } else if (in_alphabet(c)) {
            if (!padding.empty()) return fail(error, "conteudo Base64 com dados depois do preenchimento '='");
            data.push_back(c);
        }
    }

    // A final group of one character carries no whole byte; two or three need "==" or "=".
    const std::size_t tail = data.size() % 4;
    const std::size_t needed = tail == 0 ? 0 : 4 - tail;
    if (tail == 1 || padding.size() < needed)
        return fail(error, "conteudo Base64 com grupo final incompleto");
    if (padding.size() > needed) return fail(error, "conteudo Base64 com preenchimento '=' em excesso");

    // Bits of the last character that fall outside the final byte carry nothing; encoders set
    // them to zero, and the strict decoder refuses them otherwise. Clear them so such content
    // still decodes to its bytes.
    if (tail != 0) {
        const unsigned unused_bits = tail == 2 ? 4 : 2;
        char& last = data.back();
        const std::size_t value = kAlphabet.find(last);
        last = kAlphabet[value & ~((std::size_t{1} << unused_bits) - 1)];
    }

    std::optional<std::string> bytes = base64_decode(data + padding);
    if (!bytes) return fail(error, "conteudo Base64 invalido");
    return bytes;
}

}  // namespace orvanta
