#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The two fallbacks of the inspection when the XML tree gave no CNPJ. Both are hand-written
// scanners: they run in linear time on any input, and treat only ASCII "0"-"9" as digits.

// The 14 digits of the leftmost "<CNPJ...>" + 14 digits + "</CNPJ>" in the raw bytes: the tag
// names in any letter case, the opening tag may carry anything up to its first ">", the
// digits must sit directly between the tags. Not validated. Empty when there is none.
std::string find_cnpj_element_in_bytes(std::string_view bytes);

// The first valid CNPJ among the 14-digit pieces of the path text, read left to right: each
// digit run is cut into 14-digit pieces from its left end and a shorter remainder is
// ignored. Empty when no piece passes is_valid_cnpj.
std::string find_valid_cnpj_in_path(std::string_view path_utf8);

}  // namespace orvanta
