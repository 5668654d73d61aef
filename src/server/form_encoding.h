#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta {

// application/x-www-form-urlencoded: each UTF-8 byte other than letters, digits and "-._~" is
// written as %XX (upper-case hex), a space as "+". Fields keep their order.
std::string form_encode_value(std::string_view utf8);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace orvanta
