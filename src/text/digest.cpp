#include "text/digest.h"

#include "text/ascii.h"
#include "text/content_digest.h"

namespace orvanta {

std::string sha256_hex(std::string_view bytes) {
    ContentDigest digest;
    digest.update(bytes);
    return digest.hex();
}

bool same_digest(std::string_view a, std::string_view b) {
    return !a.empty() && iequals_ascii(a, b);
}

}  // namespace orvanta
