#pragma once

#include <memory>
#include <string>

namespace orvanta {

// What the system says about the proxy for one address, in the system's own notation; the
// server layer reads the notation (which proxy of a list, whether a bypass entry matches).
struct SystemProxyAnswer {
    enum class Source {
        // The environment's http_proxy/https_proxy/no_proxy, which libcurl reads by itself.
        Environment,
        // Straight to the server: nothing configured, or a configuration script said DIRECT.
        Direct,
        // A proxy list and its bypass list, as the system gave them.
        List,
    };
    Source source = Source::Environment;
    // Environment: the variable that applies to the address ("http://proxy:3128"), empty when
    // none is set. List: "host:port", "a:1;b:2", "http=a:1;https=b:2" or a script's
    // "PROXY a:1; DIRECT".
    std::string proxies;
    // Environment: no_proxy. List: the bypass list ("<local>;*.example.com;10.*").
    std::string bypass;
    // Where the answer came from, for the log line that names the proxy in use; empty for a
    // Direct answer when the system has no proxy configured at all.
    std::string origin;
};

// The system's proxy settings for the current user: on Windows the Internet settings (fixed
// proxy, configuration script, automatic detection), then the machine's WinHTTP proxy; on
// POSIX the environment. Thread-safe.
class SystemProxy {
public:
    virtual ~SystemProxy() = default;
    virtual SystemProxyAnswer for_url(const std::string& url) = 0;
};

std::unique_ptr<SystemProxy> make_native_system_proxy();

}  // namespace orvanta
