#pragma once

#include <string_view>

namespace orvanta {

// `text` (UTF-8) without the white space at either end. White space is the Unicode set, not
// only ASCII: NFS-e files from some city systems pad values with no-break spaces.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace orvanta
