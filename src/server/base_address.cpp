#include "server/base_address.h"

#include "text/trim.h"

namespace orvanta {

std::string gfe_base_url_from(std::string_view api_url) {
    const std::string url = trim(api_url);
    // The upload path wins even when another "/api/" stands earlier: the configured address is
    // normally the upload address itself, and a prefix such as ".../api/v2" belongs to the base.
    if (const auto pos = url.find("/api/upload-xml"); pos != std::string::npos) {
        return url.substr(0, pos);
    }
    if (const auto pos = url.find("/api/"); pos != std::string::npos) {
        return url.substr(0, pos);
    }
    const auto last = url.find_last_not_of('/');
    return last == std::string::npos ? std::string() : url.substr(0, last + 1);
}

}  // namespace orvanta
