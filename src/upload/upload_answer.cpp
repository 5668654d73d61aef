/*
 * Turns the upload service's JSON replies into the lines shown for each file. Both reply paths
 * parse the body and share one search for the refusal reason, which falls back to a fixed text.
 * They differ on a body that fails to parse: the success path lets ReplyFormatError reach the
 * caller, the failure path drops the detail.
 */
#include "upload/upload_answer.h"

#include "server/json_reply.h"

namespace orvanta {

namespace {

using nlohmann::json;

// Decides whether a value says anything: null, false, zero and empty strings or containers do not,
// while the string "0" does.
bool counts(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return false;
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case json::value_t::number_float:
            return value.get<double>() != 0.0;
        case json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
        case json::value_t::binary:
            return !value.empty();
        case json::value_t::discarded:
            return false;
    }
    return false;
}

std::string as_text(const json& value) {
    // dump() on a string would add quotes and escapes, so strings are taken raw; a number 42
    // becomes "42".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::string refusal_message(const json& answer) {
    if (answer.is_object()) {
        // Order matters: "erro" wins when both count, but {"erro": "", "error": "x"} yields "x".
        for (const char* key : {"erro", "error"}) {
            const auto it = answer.find(key);
            if (it != answer.end() && counts(*it)) return as_text(*it);
        }
    }
    return "erro desconhecido";
}

UploadVerdict judge_success_answer(std::string_view body, std::string_view arquivo, std::string_view cnpj,
                                   std::string_view tipo) {
    const json answer = parse_json_reply(body);
    // The key's presence alone decides; its value is not read.
    if (answer.is_object() && answer.contains("mensagem")) {
        return {true, "  -> Sucesso: " + std::string(arquivo) + " (" + std::string(cnpj) + "/" +
                          std::string(tipo) + ")"};
    }
    // The service always answers an object; anything else is a refusal we cannot explain.
    return {false, "  -> Erro no servidor para " + std::string(arquivo) + ": " + refusal_message(answer)};
}

std::string api_failure_line(long status, std::string_view body, std::string_view arquivo) {
    std::string line = "  -> Falha de API (" + std::to_string(status) + ") para " + std::string(arquivo);
    try {
        const json answer = parse_json_reply(body);
        // An empty object still adds "erro desconhecido"; an array leaves the short line.
        if (answer.is_object()) line += ": " + refusal_message(answer);
    } catch (const ReplyFormatError&) {
        // An HTML error page or any other body: the short line.
    }
    return line;
}

}  // namespace orvanta
