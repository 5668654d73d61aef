#pragma once

#include <string_view>

namespace orvanta {

// The one CNPJ check of the agent: exactly 14 ASCII digits, not a single digit repeated, and
// both modulo-11 check digits right. Only "0"-"9" count as digits, whatever the locale says.
bool is_valid_cnpj(std::string_view cnpj);

}  // namespace orvanta
