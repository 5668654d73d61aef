#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Everything that differs between Windows and POSIX sits behind this one interface, so the rest
// of the agent carries no #ifdef. Later subsystems add what they need here (detached launch,
// network shares, the running executable's path).
class Platform {
public:
    virtual ~Platform() = default;

    // The text line end of the platform: "\r\n" on Windows, "\n" elsewhere.
    virtual std::string_view text_line_end() const = 0;

    // Replaces the whole content of target with bytes: a temporary file in the same folder is
    // written, flushed and renamed over the target, so a failure leaves the old file intact.
    // A target marked read-only is not replaced. Returns false on any failure; never throws.
    virtual bool atomic_replace(const std::filesystem::path& target, std::string_view bytes) = 0;

    // Per-user protection of a secret. protect_secret returns opaque bytes (nullopt when the
    // platform cannot protect); unprotect_secret returns nullopt for bytes it cannot open
    // (another user's or another machine's).
    virtual std::optional<std::string> protect_secret(std::string_view plain) = 0;
    virtual std::optional<std::string> unprotect_secret(std::string_view protected_bytes) = 0;

    // A folder path chosen in the folder dialog, normalised by the platform's rules.
    virtual std::string normalise_chosen_folder(std::string_view path) const = 0;

    // Breaks a time down in the machine's local time zone.
    virtual std::tm to_local_tm(std::time_t t) const = 0;
};

// The platform the agent runs on. secret_dir is the user's private configuration folder, where
// the per-user secret key lives (unused on Windows, whose data protection keeps its own keys).
std::unique_ptr<Platform> make_native_platform(const std::filesystem::path& secret_dir);

// The user's private configuration folder for this agent.
std::filesystem::path default_secret_dir();

}  // namespace orvanta
