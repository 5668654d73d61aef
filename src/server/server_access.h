#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "server/http_client.h"

namespace orvanta {

class ProxyChoice;
struct Settings;

// Time-outs of the two kinds of request this layer sends. The product values are the defaults;
// tests pass short ones.
struct ServerTimeouts {
    HttpTimeouts json{std::chrono::seconds(30), std::chrono::seconds(30)};
    HttpTimeouts login{std::chrono::seconds(15), std::chrono::seconds(15)};
};

// A login the agent can tell the user about: missing credentials or a refused login.
class PortalLoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A logged-in portal client (its own in-memory cookies) and the base address it logged in at.
struct PortalSession {
    std::unique_ptr<HttpClient> opener;
    std::string api_base;
};

inline constexpr const char* kLoginMissingCredentials =
    "Configure 'Usuario do Portal' e 'Senha do Portal' acima para baixar notas.";
inline constexpr const char* kLoginRefused =
    "Login falhou - verifique 'Usuario do Portal'/'Senha do Portal'.";

// A login the portal redirected to another server, which it was refused.
std::string login_sent_elsewhere(const std::string& host);

// The agent's way to the service: base address, JSON requests with header credentials, and the
// portal login. Holds no state of its own; every call reads the live settings fields, so an
// edit in the form counts at once, saved or not. Safe to call from any thread.
class ServerAccess {
public:
    // `proxy`: the run's proxy choice for every request made here; none: the environment's.
    explicit ServerAccess(const Settings& settings, ServerTimeouts timeouts = {},
                          ProxyChoice* proxy = nullptr);

    ProxyChoice* proxy() const { return proxy_; }

    std::string _gfe_base_url() const;

    // Sends a JSON request to the base address followed by `path` and returns the parsed reply.
    // Throws HttpError (non-2xx), HttpTransportError or ReplyFormatError; catches nothing. A stop
    // through `stop` abandons the request (StopRequested).
    nlohmann::json _gfe_request(const std::string& path, const std::string& method = "GET",
                                const std::optional<nlohmann::json>& body = std::nullopt,
                                std::stop_token stop = {}) const;

    // Logs into the portal with a fresh cookie store. Throws PortalLoginError with one of the
    // two texts above, or passes on the login request's own failure (StopRequested on a stop).
    PortalSession _get_authenticated_opener(std::stop_token stop = {}) const;

    // X-Orvanta-User and X-Orvanta-Pass when the trimmed user and the password are both
    // non-empty; nothing otherwise. Shared with the update download.
    std::vector<HttpHeader> header_credentials() const;

    const ServerTimeouts& timeouts() const { return timeouts_; }

private:
    const Settings& settings_;
    ServerTimeouts timeouts_;
    ProxyChoice* proxy_;
};

}  // namespace orvanta
