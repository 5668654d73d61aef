#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http_client.h"

namespace orvanta {

// The request's headers as lines for the wire ("Name: value", values as ISO-8859-1 bytes); its
// origin headers, and the credential headers (kCredentialHeaders) wherever they stand, only when
// `to_origin`. Every header is checked here, the left-out ones too, so a bad name or value fails
// the request before a byte leaves: throws HttpTransportError.
std::vector<std::string> header_lines(const HttpRequest& request, bool to_origin);

bool is_credential_header(std::string_view name);

// Scheme, host and port of an address (default ports filled in, letter case folded), as one
// comparable text; empty when the address cannot be read.
std::string url_origin(const std::string& url);

// Host and port of an address as a person would name it ("portal.example:8443"; the port only
// when written), without user-info; the address itself when it cannot be read.
std::string url_host(const std::string& url);

// The scheme of an address in lower case; empty when it has none.
std::string url_scheme(std::string_view url);

}  // namespace orvanta
