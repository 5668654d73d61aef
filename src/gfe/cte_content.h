#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Decodes a CT-e's `xml_base64` (standard alphabet, padded) into the document's bytes.
// Lenient about layout: ASCII characters outside the alphabet (line breaks, spaces, anything
// else) are skipped. Strict about content: a non-ASCII character, an incomplete final group,
// missing or misplaced padding and data after the padding are failures, and then nullopt is
// returned with the reason in *error (a text fit for a log line).
std::optional<std::string> decode_cte_content(std::string_view text, std::string* error = nullptr);

}  // namespace orvanta
