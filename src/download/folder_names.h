#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvanta {

// Makes one name from the service usable as one folder or file name: the characters Windows
// refuses in names (< > : " / \ | ? * and the control characters U+0000-U+001F) become "_",
// surrounding white space and trailing dots and spaces go, and what is left empty becomes
// "Desconhecido". A name can therefore never hold a separator or be "." or "..": whatever the
// service sends stays one component inside the download tree.
std::string sanitizar_nome_pasta(std::string_view nome);

// A name-like value of a service answer as text: a string as it is, null as empty, a number or
// any other value as its JSON text.
std::string answer_text(const nlohmann::json& value);

// The type folder of a document: its `tipo_documento` as text ("OUTROS" when missing, null or
// empty), with every "TipoDocumento." removed when `strip_enum_prefix` (the service sometimes
// sends the name of its own enumeration), then sanitized.
std::string type_folder_name(const nlohmann::json& tipo_documento, bool strip_enum_prefix);

// The file a document is written to: its sanitized key followed by ".xml".
std::string document_file_name(std::string_view key);

}  // namespace orvanta
