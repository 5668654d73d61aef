#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta {

// An answer of the service in a shape the agent does not know how to file (a `data` that is not
// a list, a document that is not an object, a CNPJ that is not text...). It ends the download
// run: guessing where such documents belong could scatter them through the tree.
class UnexpectedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A company or branch list answer that is not a JSON object: the list is unavailable.
class NotAnObject : public std::runtime_error {
public:
    NotAnObject() : std::runtime_error("a resposta nao e um objeto JSON") {}
};

// What the download reads of one document of a listing.
struct DocumentEntry {
    std::optional<std::string> key;  // from chave, chave_acesso or id; none: the document is skipped
    std::string cnpj_empresa;        // trimmed; empty when missing, null or empty
    nlohmann::json tipo_documento;   // as listed (null when missing)
};

// The `data` list of a company or branch list answer; missing or null reads as empty. Throws
// NotAnObject for an answer that is not an object, UnexpectedAnswer when `data` is not a list.
const nlohmann::json& data_list(const nlohmann::json& answer);

// The document objects of one listing answer. An object gives its `data` list (missing or null:
// none), a list is the page itself, any other JSON value counts as no documents. Throws
// UnexpectedAnswer when `data` holds something else than a list.
const nlohmann::json& listed_documents(const nlohmann::json& answer);

// The document objects of the single listing: a list is the listing itself; an object gives its
// `documentos` list, or its `data` list when it has no `documentos` (missing or null: none).
// Throws UnexpectedAnswer for any other answer, or a `documentos` or `data` that is not a list.
const nlohmann::json& single_listing_documents(const nlohmann::json& answer);

// Reads every document of a page before any of them is handled, so that a malformed entry
// stops the run before anything of that answer reaches the disk. Throws UnexpectedAnswer for an
// entry that is not an object, a `cnpj_empresa` that is not text, or a key that is neither text
// nor a number.
std::vector<DocumentEntry> read_documents(const nlohmann::json& documents);

// The key rule: the first of chave, chave_acesso, id whose value is neither missing, null,
// empty, zero nor false; a number gives its decimal text.
std::optional<std::string> document_key(const nlohmann::json& document);

// A CNPJ field of a company, branch or document object: trimmed text; missing, null or empty
// gives empty. Throws UnexpectedAnswer for a value that is not text.
std::string cnpj_field(const nlohmann::json& object, const char* name);

}  // namespace orvanta
