#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "upload/document_facts.h"

namespace orvanta {

// What the upload needs to know about one fiscal XML file.
struct XmlInfo {
    std::string cnpj;  // as found; empty when nothing usable turned up
    std::string tipo;  // "NFe", "CTe" or "NFSe"
    std::string ano;   // four digits
    std::string mes;   // two digits, "01" to "12"

    bool operator==(const XmlInfo&) const = default;
};

// Inspects the file at `file_path_utf8`: the XML document first, then the raw bytes, then the
// path itself. The file is read once, in pieces, whatever its size; no more than a few pieces
// of it are held at a time. Never throws and never gives up; whatever cannot be read keeps its
// default (type "NFe", the clock's current year and month, empty CNPJ).
XmlInfo extract_xml_info(std::string_view file_path_utf8, const Clock& clock) noexcept;

class ByteSource;
class InputFile;

// The same inspection over a file already open, read from its start to its end; `path_utf8`
// only feeds the path search. The upload inspects and sends through one open file, so a file
// replaced meanwhile cannot give the fields of one version and the bytes of another.
XmlInfo inspect_xml_file(InputFile& file, std::string_view path_utf8, const Clock& clock) noexcept;

// The same inspection over a document read from `source`, which is read to its end (or its
// first failure, and then counts as unreadable); `path_utf8` only feeds the path search.
XmlInfo inspect_xml_source(ByteSource& source, std::string_view path_utf8, const Clock& clock) noexcept;

// The same inspection over bytes already in memory; `path_utf8` only feeds the path search.
XmlInfo inspect_xml_bytes(std::string_view bytes, std::string_view path_utf8, const Clock& clock) noexcept;

// The inspection the upload makes of a file it sends: the four fields, and in the same single
// pass what identifies the document and the SHA-256 of its bytes.
struct InspectedDocument {
    XmlInfo info;
    // The type and the issuer, where the document does not state them, are what the upload
    // files it under.
    DocumentFacts facts;
    std::string sha256;  // of every byte read; empty when the file could not be read whole
};

// Over a file already open, read from its start to its end; `path_utf8` only feeds the path
// search. Never throws.
InspectedDocument inspect_document_file(InputFile& file, std::string_view path_utf8,
                                        const Clock& clock) noexcept;

// Over bytes already in memory. Never throws.
InspectedDocument inspect_document_bytes(std::string_view bytes, std::string_view path_utf8,
                                         const Clock& clock) noexcept;

// The whole file as bytes, or nothing when it cannot be read (missing, a folder, no access,
// not enough memory).
std::optional<std::string> read_file_bytes(std::string_view file_path_utf8) noexcept;

// What is left of an open file, from where it stands to its end, or nothing when a read fails,
// memory runs out or there turn out to be more than `most` bytes (the file then stands
// somewhere past where it stood). `size` is the file's size as the caller last saw it, only a
// hint: read from its start, a file that kept that size is read in two calls.
std::optional<std::string> read_rest_of(InputFile& file, std::uint64_t size, std::size_t most) noexcept;

}  // namespace orvanta
