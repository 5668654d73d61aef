#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "upload/xml_inspect.h"

namespace orvanta {

// "----OrvantaSync" followed by the milliseconds since 1970-01-01 UTC of `now`, fraction cut off.
std::string make_upload_boundary(std::chrono::system_clock::time_point now);

// The multipart/form-data body of one upload, byte for byte: the file part (named "file",
// Content-Type application/xml, the file's bytes untouched), then the fields cnpj, tipo, ano and
// mes, then the closing delimiter and CRLF. The file name goes in as given, unescaped: the
// service reads it back exactly so.
std::string build_upload_body(std::string_view boundary, std::string_view file_name,
                              std::string_view file_bytes, const XmlInfo& info);

}  // namespace orvanta
