#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// How much of a body is looked at to tell a document from something else.
inline constexpr std::size_t kDocumentHeadBytes = 1024;

// Why the start of a body (its first kDocumentHeadBytes or fewer) is not a fiscal XML document,
// as a short Portuguese text naming what came instead; nullopt when it is one. A document starts,
// after an optional byte-order mark (UTF-8 or UTF-16) and white space, with "<", and is not an
// HTML page (a login or error page served with a success status).
std::optional<std::string> not_a_document(std::string_view head);

// The length of the XML declaration, processing instruction or comment `text` opens with; 0 when
// it opens with none of them, npos when one opens and does not end within `text`.
std::size_t prolog_item_length(std::string_view text);

// Whether `final_url` asks for the same path as `requested_url`: a download that was redirected
// to another path (the portal's login page when the session is gone) did not get the document.
bool same_path(std::string_view requested_url, std::string_view final_url);

}  // namespace orvanta
