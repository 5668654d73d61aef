#pragma once

#include <string_view>

#include "upload/xml_inspect.h"

namespace orvanta {

// Parses `bytes` as one XML document and, when it is well-formed, classifies it by its root
// and reads CNPJ, type and period along that type's path into `info`. Fields it cannot
// establish keep the values they came in with; a document that cannot be parsed changes
// nothing. Returns whether the document parsed. Never throws.
bool read_xml_tree(std::string_view bytes, XmlInfo& info) noexcept;

}  // namespace orvanta
