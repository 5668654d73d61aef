#pragma once

#include <string_view>

namespace orvanta {

// The version this agent announces in its title and compares against the published one.
inline constexpr const char* AGENT_VERSION = ORVANTA_AGENT_VERSION;

// True when version `a` is higher than version `b`. Each version is read as dot-separated
// integers ("1.10.0"); a piece may carry surrounding white space and a sign, and integers of any
// length compare exactly. A version with any other piece (empty, a letter, "0-beta") reads as the
// single integer 0. Pieces compare from the left; when one list is the beginning of the other,
// the longer one is higher.
bool _versao_maior(std::string_view a, std::string_view b);

}  // namespace orvanta
