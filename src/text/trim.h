#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The agent's one trim: `text` (UTF-8) without the white space at either end. White space is
// the Unicode set, not only ASCII: a password pasted from a web page ends in a no-break space,
// and NFS-e files from some city systems pad values with them. The set is the one Python's
// str.strip() removes: ASCII tab, line feed, vertical tab, form feed, carriage return, space and
// U+001C-U+001F; U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// Bytes that are not well-formed UTF-8 are never taken for white space.
std::string trim(std::string_view text);

}  // namespace orvanta
