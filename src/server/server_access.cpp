#include "server/server_access.h"

#include "config/settings.h"
#include "server/base_address.h"
#include "server/form_encoding.h"
#include "server/json_reply.h"
#include "text/trim.h"

namespace orvanta {

ServerAccess::ServerAccess(const Settings& settings, ServerTimeouts timeouts, ProxyChoice* proxy)
    : settings_(settings), timeouts_(timeouts), proxy_(proxy) {}

std::string ServerAccess::_gfe_base_url() const {
    return gfe_base_url_from(settings_.api_url_var.get());
}

std::vector<HttpHeader> ServerAccess::header_credentials() const {
    const std::string user = trim(settings_.username_var.get());
    // The password is sent as typed: spaces are legitimate characters of a password.
    const std::string password = settings_.password_var.get();
    if (user.empty() || password.empty()) return {};
    return {{"X-Orvanta-User", user}, {"X-Orvanta-Pass", password}};
}

nlohmann::json ServerAccess::_gfe_request(const std::string& path, const std::string& method,
                                          const std::optional<nlohmann::json>& body,
                                          std::stop_token stop) const {
    HttpRequest request;
    request.stop = std::move(stop);
    request.method = method;
    request.url = _gfe_base_url() + path;
    request.headers.emplace_back("Content-Type", "application/json");
    // Only to the service itself: a redirect elsewhere goes on without them.
    request.origin_headers = header_credentials();
    request.max_body_bytes = kJsonMaxBodyBytes;
    if (body) {
        // Compact, with every non-ASCII character escaped, so the body is plain ASCII on the wire.
        request.body = body->dump(-1, ' ', /*ensure_ascii=*/true);
    }
    // A fresh client per request: no cookies, nothing carried over between callers.
    HttpClient client(HttpClient::Cookies::Off, proxy_);
    const HttpResponse response = client.send(request, timeouts_.json);
    return parse_json_reply(response.body);
}

std::string login_sent_elsewhere(const std::string& host) {
    return "login redirecionado para outro servidor (" + host + "); a senha nao foi enviada.";
}

PortalSession ServerAccess::_get_authenticated_opener(std::stop_token stop) const {
    const std::string user = trim(settings_.username_var.get());
    const std::string password = settings_.password_var.get();
    if (user.empty() || password.empty()) throw PortalLoginError(kLoginMissingCredentials);

    PortalSession session{std::make_unique<HttpClient>(HttpClient::Cookies::InMemory, proxy_),
                          _gfe_base_url()};

    HttpRequest login;
    login.method = "POST";
    login.url = session.api_base + "/login";
    login.stop = std::move(stop);
    // No Content-Type of our own: curl labels a posted body application/x-www-form-urlencoded
    // itself and, unlike a header we add, leaves the label off the GET that follows a redirect.
    login.body = form_encode({{"username", user}, {"password", password}});
    // The form holds the password: no redirect may take it, or the session it opens, to
    // another server.
    login.stay_on_origin = true;
    HttpResponse response;
    try {
        response = session.opener->send(login, timeouts_.login);
    } catch (const OffOriginRedirect& e) {
        throw PortalLoginError(login_sent_elsewhere(e.host()));
    }

    // The portal answers a good login with a redirect away from the login page; a refused one
    // is served at the login page itself. The final address is the only verdict.
    std::string final_url = response.final_url;
    while (!final_url.empty() && final_url.back() == '/') final_url.pop_back();
    constexpr std::string_view kLoginPath = "/login";
    if (final_url.size() >= kLoginPath.size() &&
        final_url.compare(final_url.size() - kLoginPath.size(), kLoginPath.size(), kLoginPath) == 0) {
        throw PortalLoginError(kLoginRefused);
    }
    return session;
}

}  // namespace orvanta
