#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Writes a downloaded document so that nobody ever finds half of it under its name: the bytes go
// to a temporary file beside the target, which is renamed over the target only once complete.
// On failure the temporary is removed and the text of the failure is returned; on success,
// nothing. The temporary's name begins with "." and ends with ".part", so it can never be taken
// for a document (those end with ".xml"), even when a killed process leaves one behind.
std::optional<std::string> write_document_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace orvanta
