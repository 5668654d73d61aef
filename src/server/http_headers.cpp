/*
 * Builds the header lines for one hop of a request and takes addresses apart so that origins can
 * be compared and hosts named. header_lines merges both header lists, checks and converts each
 * entry, and only then decides whether this hop may carry it. Origin and host are parsed by
 * libcurl, and an address it cannot read is reported through the return value, not by an
 * exception. Nothing is kept between calls.
 */
#include "server/http_headers.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "text/ascii.h"
#include "text/utf8.h"

namespace orvanta {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

bool is_token_char(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    // strchr would also match the terminating NUL, but a zero byte has already been refused by the
    // range test above.
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

}  // namespace

bool is_credential_header(std::string_view name) {
    return std::any_of(kCredentialHeaders.begin(), kCredentialHeaders.end(),
                       [name](std::string_view c) { return iequals_ascii(name, c); });
}

std::vector<std::string> header_lines(const HttpRequest& request, bool to_origin) {
    std::vector<HttpHeader> headers = request.headers;
    headers.insert(headers.end(), request.origin_headers.begin(), request.origin_headers.end());
    // Start of the origin headers in the merged list: with two ordinary headers, indexes 0 and 1
    // are ordinary and 2 onward are origin-only.
    const std::size_t first_origin_header = request.headers.size();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const auto& [name, value] = headers[i];
        // all_of holds for an empty name, hence the separate test.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return is_token_char(static_cast<unsigned char>(c));
            })) {
            throw HttpTransportError("Invalid header name '" + name + "'");
        }
        // The explicit length 3 keeps the NUL in the search set; the bare literal would end before
        // it.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw HttpTransportError("Invalid header value for '" + name + "': line breaks are not allowed");
        }
        const auto latin1 = utf8_to_latin1(value);
        if (!latin1) {
            throw HttpTransportError("Invalid header value for '" + name + "': character outside ISO-8859-1");
        }
        if (!to_origin && (i >= first_origin_header || is_credential_header(name))) continue;
        // curl drops a header whose value is empty or blank; "Name;" is its way of sending the
        // header with an empty value, which the upload needs for empty credentials. A blank
        // value arrives empty either way: servers strip the blanks around a value.
        const bool blank = latin1->find_first_not_of(" \t") == std::string::npos;
        lines.push_back(blank ? name + ";" : name + ": " + *latin1);
    }
    return lines;
}

std::string url_origin(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    std::string origin;
    for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
        origin += ascii_lowercase(text);
        origin += '|';
        curl_free(text);
    }
    return origin;
}

std::string url_host(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return url;
    std::string named;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &text, 0) != CURLUE_OK) return url;
    named = text;
    curl_free(text);
    text = nullptr;
    // Without CURLU_DEFAULT_PORT this call fails when the address has no port, and the host then
    // stands alone.
    if (curl_url_get(handle.get(), CURLUPART_PORT, &text, 0) == CURLUE_OK) {
        named += ':';
        named += text;
        curl_free(text);
    }
    return named;
}

std::string url_scheme(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    return ascii_lowercase(url.substr(0, colon));
}

}  // namespace orvanta
