#pragma once

#include <array>
#include <filesystem>
#include <optional>

namespace orvanta::posix {

// The per-user key that seals stored passwords: 32 random bytes in a file of mode 0600 inside a
// folder of mode 0700, created the first time a password has to be protected.
class SecretKeyFile {
public:
    using Key = std::array<unsigned char, 32>;

    explicit SecretKeyFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The key, created with its folder when absent. nullopt when neither works.
    std::optional<Key> load_or_create();

    // The existing key only; nullopt when there is none or it cannot be read.
    std::optional<Key> load() const;

    std::filesystem::path key_path() const { return folder_ / "secret.key"; }

private:
    std::filesystem::path folder_;
};

}  // namespace orvanta::posix
