#include "server/proxy_rules.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "text/ascii.h"
#include "text/trim.h"

namespace orvanta {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

struct TextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
    std::unique_ptr<char, TextDeleter> owned(raw);
    return owned.get();
}

bool has_scheme(std::string_view address) {
    return address.find("://") != std::string_view::npos;
}

// The port a proxy of this scheme listens on when the address names none. libcurl's own
// default is 1080 for every kind; an http proxy written without a port means port 80 in the
// Windows settings, and the log should name the port really used.
std::string default_proxy_port(std::string_view scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return "1080";
}

bool known_proxy_scheme(std::string_view scheme) {
    for (std::string_view known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
        if (scheme == known) return true;
    }
    return false;
}

// Pieces of an address, the scheme taken as http when none is written.
struct ProxyParts {
    std::string scheme;
    std::string host;  // as in an address: IPv6 in brackets
    std::string port;
};

std::optional<ProxyParts> proxy_parts(std::string_view address) {
    std::string text(address);
    if (!has_scheme(text)) text = "http://" + text;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    ProxyParts parts;
    parts.scheme = ascii_lowercase(url_part(url.get(), CURLUPART_SCHEME));
    parts.host = url_part(url.get(), CURLUPART_HOST);
    parts.port = url_part(url.get(), CURLUPART_PORT);
    if (parts.host.empty()) return std::nullopt;
    if (parts.port.empty()) parts.port = default_proxy_port(parts.scheme);
    return parts;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// "*" stands for any run of characters; letter case is ignored.
bool glob_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// One PAC keyword and what kind of proxy it names; nullopt for a word that is not one.
std::optional<std::string> pac_scheme(std::string_view keyword) {
    if (iequals_ascii(keyword, "PROXY") || iequals_ascii(keyword, "HTTP")) return "http";
    if (iequals_ascii(keyword, "HTTPS")) return "https";
    if (iequals_ascii(keyword, "SOCKS") || iequals_ascii(keyword, "SOCKS4")) return "socks4";
    if (iequals_ascii(keyword, "SOCKS5")) return "socks5";
    return std::nullopt;
}

std::string with_scheme(std::string_view scheme, std::string_view address) {
    if (has_scheme(address)) return std::string(address);
    return std::string(scheme) + "://" + std::string(address);
}

}  // namespace

ProxySetting parse_proxy_setting(std::string_view value) {
    const std::string text = trim(value);
    if (text.empty() || iequals_ascii(text, "sistema")) return {};
    if (iequals_ascii(text, "nenhum")) return {ProxySetting::Mode::None, {}};
    const std::optional<ProxyParts> parts = proxy_parts(text);
    if (!parts || !known_proxy_scheme(parts->scheme)) return {ProxySetting::Mode::Invalid, {}};
    // The address goes to libcurl as written, credentials included; only the port is added.
    std::string address = has_scheme(text) ? text : "http://" + text;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (url &&
        curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(url.get(), CURLUPART_PORT, parts->port.c_str(), 0) == CURLUE_OK) {
        std::string full = url_part(url.get(), CURLUPART_URL);
        // A proxy has no path: the "/" the URL form adds is dropped.
        if (full.ends_with('/')) full.pop_back();
        if (!full.empty()) address = std::move(full);
    }
    return {ProxySetting::Mode::Address, std::move(address)};
}

std::string shown_proxy(std::string_view address) {
    const std::optional<ProxyParts> parts = proxy_parts(address);
    if (!parts) {
        // Unreadable as an address: whatever precedes an "@" may be a password.
        const std::size_t at = address.rfind('@');
        return std::string(at == std::string_view::npos ? address : address.substr(at + 1));
    }
    return parts->scheme + "://" + parts->host + ":" + parts->port;
}

std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
    std::optional<std::string> for_all;
    std::optional<std::string> socks;
    for (std::string_view entry : split_any(list, ";")) {
        const std::vector<std::string_view> words = split_any(entry, " \t\r\n");
        if (words.empty()) continue;
        // A configuration script's answer: "DIRECT", "PROXY host:port", ...; the first entry
        // decides, in the order the script gave them.
        if (iequals_ascii(words[0], "DIRECT")) return std::nullopt;
        if (const std::optional<std::string> kind = pac_scheme(words[0])) {
            if (words.size() < 2) continue;
            return with_scheme(*kind, words[1]);
        }
        // The Windows notation: "host:port" for every scheme, or "scheme=host:port" (blanks may
        // separate entries too).
        for (std::string_view word : words) {
            const std::size_t equals = word.find('=');
            if (equals == std::string_view::npos) {
                if (!for_all) for_all = with_scheme("http", word);
                continue;
            }
            const std::string_view name = word.substr(0, equals);
            const std::string_view address = word.substr(equals + 1);
            if (address.empty()) continue;
            // The proxy named for https is still an http proxy, reached in clear for CONNECT.
            if (iequals_ascii(name, scheme)) return with_scheme("http", address);
            if (iequals_ascii(name, "socks") && !socks) socks = with_scheme("socks4", address);
        }
    }
    if (for_all) return for_all;
    return socks;
}

bool bypassed_by_list(std::string_view bypass, std::string_view scheme, std::string_view host, int port) {
    const std::vector<std::string_view> entries = split_any(bypass, "; \t\r\n,");
    // Windows never sends the machine's own loopback names through a proxy, whatever the list
    // holds, unless the list says "<-loopback>".
    const bool loopback_kept = std::any_of(entries.begin(), entries.end(), [](std::string_view entry) {
        return iequals_ascii(entry, "<-loopback>");
    });
    if (!loopback_kept && (iequals_ascii(host, "localhost") || iequals_ascii(host, "loopback") ||
                           host == "127.0.0.1" || host == "::1")) {
        return true;
    }
    for (std::string_view entry : entries) {
        if (iequals_ascii(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos)
                return true;
            continue;
        }
        // "scheme://" limits the entry to that scheme.
        if (const std::size_t sep = entry.find("://"); sep != std::string_view::npos) {
            if (!iequals_ascii(entry.substr(0, sep), scheme)) continue;
            entry = entry.substr(sep + 3);
        }
        // ":port" limits it to that port; an entry with more than one colon is an IPv6 address.
        if (const std::size_t colon = entry.rfind(':');
            colon != std::string_view::npos && entry.find(':') == colon) {
            const std::string_view digits = entry.substr(colon + 1);
            entry = entry.substr(0, colon);
            if (digits.empty() || !all_ascii_digits(digits) || digits.size() > 5) continue;
            if (std::stoi(std::string(digits)) != port) continue;
        }
        if (glob_matches(entry, host)) return true;
    }
    return false;
}

bool bypassed_by_no_proxy(std::string_view no_proxy, std::string_view host) {
    for (std::string_view entry : split_any(no_proxy, ", \t")) {
        if (entry == "*") return true;
        while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
        if (entry.empty()) continue;
        if (iequals_ascii(entry, host)) return true;
        if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
            ends_with_ascii_nocase(host, entry)) {
            return true;
        }
    }
    return false;
}

std::optional<UrlTarget> url_target(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    const std::string text(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    UrlTarget target;
    target.scheme = ascii_lowercase(url_part(parsed.get(), CURLUPART_SCHEME));
    target.host = url_part(parsed.get(), CURLUPART_HOST);
    if (target.host.size() >= 2 && target.host.front() == '[' && target.host.back() == ']') {
        target.host = target.host.substr(1, target.host.size() - 2);
    }
    const std::string port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (target.host.empty() || port.empty() || !all_ascii_digits(port) || port.size() > 5)
        return std::nullopt;
    target.port = std::stoi(port);
    return target;
}

ProxyAuth choose_proxy_auth(std::string_view user, std::string_view password, bool windows, bool tunnelled) {
    ProxyAuth auth;
    if (!user.empty()) {
        auth.credentials = std::make_pair(std::string(user), std::string(password));
        auth.schemes = tunnelled ? (kProxyBasic | kProxyNtlm | kProxyNegotiate) : kProxyBasic;
        return auth;
    }
    if (windows) {
        // Empty user and password: libcurl hands NTLM and Negotiate to the system (SSPI), which
        // answers with the logged-in user's own credentials; no password is stored anywhere.
        auth.credentials = std::make_pair(std::string(), std::string());
        auth.schemes = kProxyNtlm | kProxyNegotiate;
        return auth;
    }
    if (tunnelled) {
        // On Linux an empty user lets Negotiate use the user's Kerberos ticket; a user and
        // password written into the environment's proxy address take precedence over it.
        auth.credentials = std::make_pair(std::string(), std::string());
        auth.schemes = kProxyBasic | kProxyNtlm | kProxyNegotiate;
    }
    return auth;
}

}  // namespace orvanta
