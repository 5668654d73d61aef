/*
 * Turns parsed JSON answers into the entries the download works on. The listing functions find the
 * document array inside an answer and return a reference to it, and read_documents copies key,
 * CNPJ and type of each element out of it. A malformed element throws, so no partly read list is
 * returned.
 */
#include "download/service_answers.h"

#include "config/settings.h"
#include "text/trim.h"

namespace orvanta {

namespace {

const nlohmann::json& empty_list() {
    // Static, because callers get a reference that has to outlive this call.
    static const nlohmann::json kEmpty = nlohmann::json::array();
    return kEmpty;
}

bool is_blank_key(const nlohmann::json& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    // Compared by value: 0 and 0.0 are both blank, but the string "0" is a usable key.
    if (value.is_number()) return value == 0;
    // empty() of a JSON string is always false; its text decides.
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return value.empty();
    return false;
}

}  // namespace

// The result refers into `answer` or to the shared empty list, so `answer` must outlive its use.
const nlohmann::json& data_list(const nlohmann::json& answer) {
    if (!answer.is_object()) throw NotAnObject();
    const auto it = answer.find("data");
    if (it == answer.end() || it->is_null()) return empty_list();
    if (!it->is_array()) throw UnexpectedAnswer("o campo 'data' nao e uma lista");
    return *it;
}

const nlohmann::json& listed_documents(const nlohmann::json& answer) {
    if (answer.is_array()) return answer;
    if (!answer.is_object()) return empty_list();
    return data_list(answer);
}

const nlohmann::json& single_listing_documents(const nlohmann::json& answer) {
    if (answer.is_array()) return answer;
    if (!answer.is_object())
        throw UnexpectedAnswer("a lista de documentos nao e uma lista nem um objeto JSON");
    const auto it = answer.find("documentos");
    // Only an absent `documentos` falls back to `data`; a null one means no documents, even if
    // `data` has some.
    if (it == answer.end()) return data_list(answer);
    if (it->is_null()) return empty_list();
    if (!it->is_array()) throw UnexpectedAnswer("o campo 'documentos' nao e uma lista");
    return *it;
}

std::optional<std::string> document_key(const nlohmann::json& document) {
    for (const char* name : {"chave", "chave_acesso", "id"}) {
        const auto it = document.find(name);
        // A blank field gives way to the next name: {"chave": "", "id": 42} yields "42".
        if (it == document.end() || is_blank_key(*it)) continue;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number()) return it->dump();
        // Reached by true and by non-empty arrays or objects; a later field is not tried, even if
        // it holds a usable key.
        throw UnexpectedAnswer(std::string("o campo '") + name + "' de um documento nao e texto nem numero");
    }
    return std::nullopt;
}

std::string cnpj_field(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) throw UnexpectedAnswer(std::string("o campo '") + name + "' nao e texto");
    return trim(it->get_ref<const std::string&>());
}

std::vector<DocumentEntry> read_documents(const nlohmann::json& documents) {
    std::vector<DocumentEntry> entries;
    entries.reserve(documents.size());
    for (const auto& document : documents) {
        // find() on a non-object just returns end(), so without this check such an element would
        // pass as an entry with no key.
        if (!document.is_object()) throw UnexpectedAnswer("um documento da lista nao e um objeto JSON");
        DocumentEntry entry;
        entry.key = document_key(document);
        entry.cnpj_empresa = cnpj_field(document, "cnpj_empresa");
        const auto tipo = document.find("tipo_documento");
        if (tipo != document.end()) entry.tipo_documento = *tipo;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace orvanta
