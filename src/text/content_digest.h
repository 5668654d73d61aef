#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvanta {

// SHA-256 over bytes that arrive in pieces, so a file is hashed while it is read for another
// purpose and never held whole.
class ContentDigest {
public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void update(std::string_view bytes);

    // The digest of everything given so far, as 64 lower-case hexadecimal digits. Call once.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvanta
