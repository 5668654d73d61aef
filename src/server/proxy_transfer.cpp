#include "server/proxy_transfer.h"

#include <curl/curl.h>

namespace orvanta {

namespace {

unsigned long curl_schemes(unsigned schemes) {
    unsigned long out = CURLAUTH_NONE;
    if (schemes & kProxyBasic) out |= CURLAUTH_BASIC;
    if (schemes & kProxyNtlm) out |= CURLAUTH_NTLM;
    if (schemes & kProxyNegotiate) out |= CURLAUTH_NEGOTIATE;
    return out;
}

const char* or_null(const std::string* text) {
    return text != nullptr ? text->c_str() : nullptr;
}

}  // namespace

void apply_proxy_route(CURL* h, const ProxyRoute& route) {
    switch (route.kind) {
        case ProxyRoute::Kind::Environment:
            // No proxy of ours: libcurl reads http_proxy, https_proxy and no_proxy itself.
            curl_easy_setopt(h, CURLOPT_PROXY, static_cast<const char*>(nullptr));
            curl_easy_setopt(h, CURLOPT_NOPROXY, static_cast<const char*>(nullptr));
            break;
        case ProxyRoute::Kind::Direct:
            // An empty proxy keeps libcurl from the environment's too.
            curl_easy_setopt(h, CURLOPT_PROXY, "");
            curl_easy_setopt(h, CURLOPT_NOPROXY, static_cast<const char*>(nullptr));
            break;
        case ProxyRoute::Kind::Proxy:
            curl_easy_setopt(h, CURLOPT_PROXY, route.address.c_str());
            // The bypass list was applied when the route was chosen; no_proxy has no say.
            curl_easy_setopt(h, CURLOPT_NOPROXY, "");
            break;
    }
    const auto& credentials = route.auth.credentials;
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, or_null(credentials ? &credentials->first : nullptr));
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, or_null(credentials ? &credentials->second : nullptr));
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, curl_schemes(route.auth.schemes));
    // The proxy's own answer to CONNECT is not the server's: the header callback sees only the
    // server's, and a refused CONNECT is told apart below by its own code.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

std::optional<std::string> proxy_failure_text(CURL* h, const ProxyRoute& route, int curl_code, long status) {
    if (route.shown.empty()) return std::nullopt;
    const std::string& proxy = route.shown;
    const bool own_user = route.auth.credentials && !route.auth.credentials->first.empty();
    auto refused_credentials = [&](long code) {
        const std::string http = "(HTTP " + std::to_string(code) + ")";
        return "o proxy " + proxy +
               (own_user ? " recusou o usuario e a senha configurados " + http +
                               "; verifique 'proxy_usuario' e 'proxy_senha'"
                         : " pede autenticacao " + http + " e nao aceitou as credenciais deste computador");
    };
    // The proxy's answer to CONNECT: a refusal there is always the proxy's own. Some proxies
    // answer a wrong password with 401 instead of 407.
    long connect_code = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (curl_code != CURLE_OK && (connect_code == 407 || connect_code == 401))
        return refused_credentials(connect_code);
    if (curl_code != CURLE_OK && connect_code != 0 && (connect_code < 200 || connect_code > 299)) {
        return "o proxy " + proxy + " recusou a conexao com o servidor (HTTP " +
               std::to_string(connect_code) + ")";
    }
    // A request the proxy forwards gets its 407 as an answer; only a proxy sends that status.
    if (curl_code == CURLE_OK && status == 407) return refused_credentials(status);
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "nao foi possivel encontrar o proxy " + proxy + " (nome desconhecido)";
        case CURLE_COULDNT_CONNECT:
            // Through a proxy, the only connection the agent opens itself is the one to it.
            return "nao foi possivel conectar ao proxy " + proxy;
        default:
            return std::nullopt;
    }
}

}  // namespace orvanta
