#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

class Platform;

// The marker that tells a protected password in the configuration file from a plain one.
inline constexpr std::string_view kProtectedPasswordMarker = "orvanta-protected:v1:";

// The text stored in the file for a password: empty stays empty; anything else is protected
// for the current user and written as marker + Base64. nullopt when the platform cannot
// protect it: the password must then not be written at all, neither in the clear nor as empty.
std::optional<std::string> protect_password(Platform& platform, const std::string& plain);

// The plain password for a stored text: a text without the marker is a plain password (an
// older file, or a hand edit) and is used as it is; nullopt for a protected text that cannot be
// opened (copied from another account or computer, or its key is gone or damaged).
std::optional<std::string> reveal_password(Platform& platform, const std::string& stored);

}  // namespace orvanta
