/*
 * Turns bytes into a SHA-256 digest written as lowercase hex, and compares two such texts without
 * regard to ASCII case.
 */
#include "update/digest.h"

#include <sodium.h>

namespace orvanta {

std::string sha256_hex(std::string_view bytes) {
    // Hashing needs no random source, so a failed init (which is about that) changes nothing here.
    [[maybe_unused]] const int ready = sodium_init();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    // High half first: byte 0xAF becomes "af", so 32 bytes give 64 characters.
    for (const unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}

bool same_digest(std::string_view a, std::string_view b) {
    // An empty digest matches nothing, not even another empty one, so a missing value cannot pass
    // as equal.
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace orvanta
