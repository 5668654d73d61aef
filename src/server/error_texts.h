#pragma once

#include <cstddef>
#include <string>

namespace orvanta {

// The short Portuguese phrase for a libcurl result code (a CURLcode), without accents like the
// rest of the agent's lines. Codes without a phrase of their own read as a generic transfer
// failure carrying the number, so a line never falls back to libcurl's English.
std::string curl_error_text(int curl_code);

// The phrase for an answer cut at `limit_bytes`, in whole megabytes (bytes below one).
std::string body_limit_text(std::size_t limit_bytes);

}  // namespace orvanta
