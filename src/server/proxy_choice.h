#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/proxy_rules.h"

namespace orvanta {

class Log;
class SystemProxy;

// How one request leaves: through the environment's proxy as libcurl reads it, straight to its
// server, or through a named proxy.
struct ProxyRoute {
    enum class Kind { Environment, Direct, Proxy };
    Kind kind = Kind::Environment;
    // Proxy: the address libcurl is given (a user and password written into it included).
    std::string address;
    // The proxy as lines name it (scheme, host and port only); empty when the request goes
    // straight to its server.
    std::string shown;
    ProxyAuth auth;
};

// The configuration keys the choice is made from.
struct ProxyConfig {
    std::string proxy;     // "sistema" (or empty), "nenhum", or an address
    std::string user;      // proxy_usuario
    std::string password;  // proxy_senha, unsealed
    // proxy_senha is sealed for another user or computer: the user goes without it rather than
    // with an empty password (the start already said which password to type again).
    bool password_unreadable = false;
};

// Which proxy each request goes through, for the whole run: the configuration key `proxy`
// decides between the system's choice, none, and a fixed address. The keys are read at the
// first request (the configuration is loaded by then) and kept; the first decision is logged
// once ("Proxy: ..." or "sem proxy"), unless no proxy is configured anywhere. Thread-safe: every
// client of the run shares one.
class ProxyChoice {
public:
    ProxyChoice(std::function<ProxyConfig()> read_config, std::unique_ptr<SystemProxy> system, Log& log,
                bool windows);
    ~ProxyChoice();
    ProxyChoice(const ProxyChoice&) = delete;
    ProxyChoice& operator=(const ProxyChoice&) = delete;

    ProxyRoute route_for(const std::string& url);

private:
    ProxyRoute decide(const std::string& url, std::string& origin);

    std::function<ProxyConfig()> read_config_;
    std::unique_ptr<SystemProxy> system_;
    Log& log_;
    bool windows_;
    std::once_flag config_once_;
    ProxyConfig config_;
    ProxySetting setting_;
    std::once_flag logged_once_;
};

}  // namespace orvanta
