/*
 * Turns members of the service's JSON answers into plain values: a wrongly typed text in the
 * pending list throws, while an answer that is not an object merely yields false or nullopt.
 */
#include "gfe/pending_answer.h"

#include <stdexcept>

namespace orvanta {

using nlohmann::json;

// Any other type than text is an answer of the wrong shape, which is not this round's to handle.
std::string pending_text(const json& item, const char* name) {
    const auto it = item.find(name);
    if (it == item.end() || it->is_null()) return {};
    if (!it->is_string()) {
        throw std::runtime_error(std::string("resposta de pendentes do GFE em formato inesperado ('") + name +
                                 "' nao e texto)");
    }
    return it->get<std::string>();
}

bool answer_is_true(const json& answer, const char* name) {
    if (!answer.is_object()) return false;
    const auto it = answer.find(name);
    // The comparison converts nothing, so the number 1 or the text "true" gives false.
    return it != answer.end() && *it == true;
}

std::optional<std::string> answer_error(const json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("error");
    if (it == answer.end() || it->is_null()) return std::nullopt;
    // An error that is not text, such as {"code":5}, comes back as its JSON text.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void check_pending_shape(const json& pendentes) {
    if (!pendentes.is_array())
        throw std::runtime_error(
            "resposta de pendentes do GFE em formato inesperado ('pendentes' nao e lista)");
    for (const json& item : pendentes) {
        if (!item.is_object()) {
            throw std::runtime_error(
                "resposta de pendentes do GFE em formato inesperado (item nao e objeto)");
        }
        // Called only for its exception; the text is dropped. Missing or null members pass.
        for (const char* name : {"chave_acesso", "nome_arquivo", "xml_base64"}) pending_text(item, name);
    }
}

}  // namespace orvanta
