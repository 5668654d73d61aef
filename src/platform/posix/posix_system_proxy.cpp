#include <cstdlib>
#include <string_view>

#include "platform/system_proxy.h"
#include "text/ascii.h"

namespace orvanta {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The environment as libcurl reads it: the scheme's own variable (http_proxy only in lower
// case, since a web server puts a request's "Proxy:" header in HTTP_PROXY), then all_proxy.
// libcurl reads the variables itself; this answer only names what it will use.
class EnvironmentProxy final : public SystemProxy {
public:
    SystemProxyAnswer for_url(const std::string& url) override {
        SystemProxyAnswer answer;
        answer.source = SystemProxyAnswer::Source::Environment;
        answer.origin = "variaveis de ambiente";
        const bool https = starts_with_ascii_nocase(url, "https://");
        if (https) {
            answer.proxies = variable("https_proxy");
            if (answer.proxies.empty()) answer.proxies = variable("HTTPS_PROXY");
        } else {
            answer.proxies = variable("http_proxy");
        }
        if (answer.proxies.empty()) answer.proxies = variable("all_proxy");
        if (answer.proxies.empty()) answer.proxies = variable("ALL_PROXY");
        answer.bypass = variable("no_proxy");
        if (answer.bypass.empty()) answer.bypass = variable("NO_PROXY");
        return answer;
    }
};

}  // namespace

std::unique_ptr<SystemProxy> make_native_system_proxy() {
    return std::make_unique<EnvironmentProxy>();
}

}  // namespace orvanta
