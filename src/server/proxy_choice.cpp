/*
 * Picks the proxy route for an address from the configured setting or, when that names neither a
 * proxy nor a direct connection, from the system's answer. route_for reads the configuration on
 * its first call, has decide work out the route anew for each address, and logs the outcome once.
 * decide also reports where the choice came from, and that text controls whether the route is
 * logged.
 */
#include "server/proxy_choice.h"

#include "log/log.h"
#include "platform/system_proxy.h"
#include "text/trim.h"

namespace orvanta {

ProxyChoice::ProxyChoice(std::function<ProxyConfig()> read_config, std::unique_ptr<SystemProxy> system,
                         Log& log, bool windows)
    : read_config_(std::move(read_config)), system_(std::move(system)), log_(log), windows_(windows) {}

// Defined here, where system_proxy.h is included, because unique_ptr needs the complete
// SystemProxy type to delete it.
ProxyChoice::~ProxyChoice() = default;

ProxyRoute ProxyChoice::route_for(const std::string& url) {
    // Concurrent first callers wait here until config_ and setting_ are filled. If reading throws,
    // the flag stays unset and the next call tries again.
    std::call_once(config_once_, [this] {
        config_ = read_config_();
        // With an unreadable password the user name is dropped too, so choose_proxy_auth is given
        // no user.
        config_.user = config_.password_unreadable ? std::string() : trim(config_.user);
        setting_ = parse_proxy_setting(config_.proxy);
    });
    std::string origin;
    ProxyRoute route = decide(url, origin);
    // Only the first address is logged; a later one that takes another route leaves no line.
    std::call_once(logged_once_, [&] {
        if (setting_.mode == ProxySetting::Mode::Invalid) {
            log_.log("Aviso: valor de 'proxy' nao reconhecido em sync_config.json ('" +
                     shown_proxy(config_.proxy) + "'); usando o proxy do sistema.");
        }
        // Where no proxy is configured anywhere (no key, nothing in the system), there is
        // nothing to tell apart and the line would only repeat itself on every computer.
        if (origin.empty()) return;
        log_.log(route.shown.empty() ? std::string("sem proxy")
                                     : "Proxy: " + route.shown + " (" + origin + ")");
    });
    return route;
}

ProxyRoute ProxyChoice::decide(const std::string& url, std::string& origin) {
    ProxyRoute route;
    const std::optional<UrlTarget> target = url_target(url);
    const bool tunnelled = target && target->scheme == "https";
    auto through = [&](ProxyRoute::Kind kind, std::string address) {
        route.kind = kind;
        // The display text must be made before the next line moves `address` away.
        route.shown = address.empty() ? std::string() : shown_proxy(address);
        route.address = std::move(address);
        route.auth = choose_proxy_auth(config_.user, config_.password, windows_, tunnelled);
    };
    switch (setting_.mode) {
        case ProxySetting::Mode::None:
            origin = "configuracao 'proxy'";
            route.kind = ProxyRoute::Kind::Direct;
            return route;
        case ProxySetting::Mode::Address:
            origin = "configuracao 'proxy'";
            through(ProxyRoute::Kind::Proxy, setting_.address);
            return route;
        case ProxySetting::Mode::System:
        case ProxySetting::Mode::Invalid:
            break;
    }
    const SystemProxyAnswer answer = system_->for_url(url);
    origin = answer.origin;
    // An environment that names no proxy counts as no configuration: the empty origin makes
    // route_for skip its route line.
    if (answer.source == SystemProxyAnswer::Source::Environment && answer.proxies.empty()) origin.clear();
    switch (answer.source) {
        case SystemProxyAnswer::Source::Direct:
            route.kind = ProxyRoute::Kind::Direct;
            return route;
        case SystemProxyAnswer::Source::Environment: {
            // libcurl reads the environment itself; what it names is kept only for the lines.
            const bool bypassed = !target || bypassed_by_no_proxy(answer.bypass, target->host);
            // The address is passed only to fill `shown` and `auth`; a bypassed or unreadable
            // target gets an empty `shown`, which is logged as "sem proxy".
            through(ProxyRoute::Kind::Environment, bypassed ? std::string() : answer.proxies);
            route.address.clear();
            return route;
        }
        case SystemProxyAnswer::Source::List:
            break;
    }
    const std::optional<std::string> proxy =
        target ? proxy_from_list(answer.proxies, target->scheme) : std::optional<std::string>();
    // An unreadable address leaves `proxy` empty, so the short circuit also keeps `target` from
    // being dereferenced when it holds nothing.
    if (!proxy || bypassed_by_list(answer.bypass, target->scheme, target->host, target->port)) {
        route.kind = ProxyRoute::Kind::Direct;
        return route;
    }
    through(ProxyRoute::Kind::Proxy, *proxy);
    return route;
}

}  // namespace orvanta
