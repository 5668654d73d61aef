#include "text/content_digest.h"

#include <sodium.h>

namespace orvanta {

struct ContentDigest::State {
    crypto_hash_sha256_state sha;
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {
    // Hashing needs no random source, so a failed init (which is about that) changes nothing.
    [[maybe_unused]] const int ready = sodium_init();
    crypto_hash_sha256_init(&state_->sha);
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::update(std::string_view bytes) {
    crypto_hash_sha256_update(&state_->sha, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

std::string ContentDigest::hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_->sha, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof digest);
    for (const unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace orvanta
