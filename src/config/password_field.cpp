/*
 * Converts a password between its plain and its stored text, where a marker at the very start
 * tells which form a text has; the platform seals and opens the secret, and Base64 makes the
 * sealed bytes fit in JSON.
 */
#include "config/password_field.h"

#include "platform/platform.h"
#include "text/base64.h"

namespace orvanta {

std::optional<std::string> protect_password(Platform& platform, const std::string& plain) {
    if (plain.empty()) return std::string();
    auto sealed = platform.protect_secret(plain);
    if (!sealed) return std::nullopt;
    return std::string(kProtectedPasswordMarker) + base64_encode(*sealed);
}

std::optional<std::string> reveal_password(Platform& platform, const std::string& stored) {
    // The search is held to position 0, so a marker further into the text still counts as part of
    // a plain password.
    if (stored.rfind(kProtectedPasswordMarker, 0) != 0) return stored;
    auto sealed = base64_decode(std::string_view(stored).substr(kProtectedPasswordMarker.size()));
    if (!sealed) return std::nullopt;
    return platform.unprotect_secret(*sealed);
}

}  // namespace orvanta
