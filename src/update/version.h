#pragma once

#include <string_view>

namespace orvanta {

// The version this agent announces in its title and compares against the published one.
inline constexpr const char* AGENT_VERSION = ORVANTA_AGENT_VERSION;

// True when version `a` is higher than version `b`. Each version is read as dot-separated
// integers ("1.10.0"); a piece may carry a sign, and integers of any length compare exactly. A
// text that is not a version (is_version_text) reads as the single integer 0. Pieces compare from the left;
// when one list is the beginning of the other, the longer one is higher.
bool _versao_maior(std::string_view a, std::string_view b);

// False when a published text holds a control character anywhere ("9.0.0\n") or a blank inside
// ("9. 0"): such a text is no version at all (it reads as 0 above), and would carry its line break
// or blank into log lines and file names.
bool is_clean_version_text(std::string_view text);

}  // namespace orvanta
