#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace orvanta {

// The short Portuguese phrase for a system error (an errno value, or a Windows error code),
// without accents like the agent's other lines, so a line never carries the system's English.
// Codes without a phrase of their own carry their number.
std::string system_error_text(const std::error_code& error);

// The phrase for a Windows error code (GetLastError), nullopt for one without a phrase of its
// own. On Windows, system_error_text asks this first for the system's codes.
std::optional<std::string> windows_error_text(unsigned long code);

}  // namespace orvanta
