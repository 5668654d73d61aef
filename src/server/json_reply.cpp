#include "server/json_reply.h"

#include <cstdio>

#include "text/utf8.h"

namespace orvanta {

nlohmann::json parse_json_reply(std::string_view body) {
    std::size_t bad = 0;
    if (!is_valid_utf8(body, &bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(body[bad]));
        throw ReplyFormatError("resposta nao e UTF-8 valido (byte " + std::string(byte) + " na posicao " +
                               std::to_string(bad) + ")");
    }
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        throw ReplyFormatError("resposta JSON invalida: marca BOM inesperada no inicio");
    }
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        throw ReplyFormatError(std::string("resposta JSON invalida: ") + e.what());
    }
}

}  // namespace orvanta
