#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta {

// What the configuration key `proxy` asks for: "sistema" (or nothing), "nenhum", or an address.
struct ProxySetting {
    enum class Mode { System, None, Address, Invalid };
    Mode mode = Mode::System;
    // Address: "scheme://host:port", the port filled in when it was left out.
    std::string address;
};

ProxySetting parse_proxy_setting(std::string_view value);

// Scheme, host and port of a proxy address, as the log names it: a user or password written
// into the address is never shown. An address without a scheme is taken as http.
std::string shown_proxy(std::string_view address);

// The proxy a system's list gives for a request of `scheme` ("http", "https"), as an address
// with a scheme; nullopt when the list says to go direct or names nothing for that scheme.
// Reads the Windows notation ("host:port", "a:1;b:2", "http=a:1;https=b:2", "socks=s:1080")
// and a configuration script's ("PROXY a:1; DIRECT", "SOCKS5 s:1080"). Only the first
// usable entry counts: a request goes through one proxy.
std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme);

// Whether a Windows bypass list holds the host: entries separated by ";" (or blanks, commas),
// "*" as a wildcard, letter case ignored, an entry's port or scheme (when written) must match
// too; "<local>" holds every host name without a dot. As on Windows, localhost, loopback,
// 127.0.0.1 and ::1 are held by every list unless it holds "<-loopback>".
bool bypassed_by_list(std::string_view bypass, std::string_view scheme, std::string_view host, int port);

// Whether a no_proxy value holds the host, as libcurl reads it: "*" holds all; otherwise each
// comma-separated name holds itself and its subdomains (a leading dot changes nothing).
bool bypassed_by_no_proxy(std::string_view no_proxy, std::string_view host);

// Scheme (lower case), host (without IPv6 brackets) and port of an address.
struct UrlTarget {
    std::string scheme;
    std::string host;
    int port = 0;
};
std::optional<UrlTarget> url_target(std::string_view url);

// The authentication a proxy that answers 407 may be given. libcurl asks first without any and
// then picks the strongest the proxy offers among `schemes`.
enum ProxyAuthScheme : unsigned { kProxyBasic = 1u, kProxyNtlm = 2u, kProxyNegotiate = 4u };
struct ProxyAuth {
    unsigned schemes = kProxyBasic;
    // User and password to hand over; empty both: the logged-in user's own (Windows SSPI).
    // nullopt: none of ours (libcurl still uses any written into an environment proxy's address).
    std::optional<std::pair<std::string, std::string>> credentials;
    bool operator==(const ProxyAuth&) const = default;
};

// `tunnelled`: the request reaches its server through CONNECT (https), so the proxy's question
// comes before any request body and every scheme may be tried. A request the proxy forwards
// (http) may have sent its body by the time the proxy asks, and a body is never sent twice: a
// configured user goes as Basic at once, without waiting to be asked. Without a configured user,
// Windows offers NTLM and Negotiate as the logged-in user; elsewhere the choice is libcurl's own.
ProxyAuth choose_proxy_auth(std::string_view user, std::string_view password, bool windows, bool tunnelled);

}  // namespace orvanta
