#pragma once

#include "upload/byte_source.h"
#include "upload/xml_inspect.h"

namespace orvanta {

// Reads one XML document from `source` through libxml2's parser callbacks, without building its
// tree, and when the whole document is well-formed classifies it and reads CNPJ, type and
// period into `info`: along the path its root gives, with what the document states about
// itself (its family, its issue date) taking precedence where it states it. The rules' answer
// is usually known long before the end, but the document is still read to its last byte: a
// file that breaks off or goes wrong later is not well-formed, and then nothing it held counts.
// Fields that cannot be established keep the values they came in with; a document that is not
// well-formed changes nothing. Returns whether the document was well-formed. Never throws.
//
// With `facts`, what identifies the document (see FactsReader), read in the same pass, is
// written there when the document is well-formed.
struct DocumentFacts;
bool read_xml_document(ByteSource& source, XmlInfo& info, DocumentFacts* facts = nullptr) noexcept;

}  // namespace orvanta
