#pragma once

#include <optional>
#include <string>
#include <string_view>

// The agent's text is UTF-8; the Windows API's is UTF-16. Conversions at that boundary.
namespace orvanta::windows {

// nullopt for text that is not valid UTF-8 (it would reach the system altered).
std::optional<std::wstring> widen(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's description of an error code (GetLastError), for the log.
std::string error_text(unsigned long code);

}  // namespace orvanta::windows
