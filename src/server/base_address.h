#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The service's base address from the configured upload address: the text before the first
// "/api/upload-xml", else before the first "/api/", else the text without its trailing slashes.
// Surrounding white space is removed first; nothing is validated.
std::string gfe_base_url_from(std::string_view api_url);

}  // namespace orvanta
