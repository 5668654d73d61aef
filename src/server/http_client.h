#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

// One header as it goes on the wire. Values are UTF-8 here and leave as ISO-8859-1 bytes.
using HttpHeader = std::pair<std::string, std::string>;

// A request body handed over piece by piece while it is sent, for one too large to hold in
// memory (the upload of a large file). `size` goes out as the body's length before the first
// piece is asked for.
struct HttpBodySource {
    std::uint64_t size = 0;
    // Fills up to `capacity` bytes and says how many; -1 ends the request as failed. It is
    // asked for exactly `size` bytes in all and never asked again from the start, so a body that
    // would have to be sent twice (a 307 or 308 redirect, a connection that died under it) fails
    // the request instead.
    std::function<std::ptrdiff_t(char* buffer, std::size_t capacity)> read;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;  // absent: no body at all
    bool follow_redirects = true;     // false: a 3xx answer is final (an HttpError)
    // Headers that go only to the origin (scheme, host and port) of `url`: once a redirect leaves
    // it, the request continues without them. Credentials belong here.
    std::vector<HttpHeader> origin_headers{};
    // The most answer bytes read; a longer answer fails the request. 0: no limit.
    std::size_t max_body_bytes = 0;
    // Set instead of `body`: the body is read from it while it is sent.
    std::optional<HttpBodySource> body_source{};
};

// Per-wait time-outs: on connecting, and on each wait for data (not the whole transfer).
struct HttpTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds wait{30000};
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // reason phrase of the final status line
    std::string body;
    std::string final_url;            // address after every redirect
    std::vector<HttpHeader> headers;  // of the final response, in order, values as received
};

// Any failure that is not an HTTP answer (connection, time-out, TLS, bad header value):
// what() is a text fit for a log line.
class HttpTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A final status outside 2xx: carries the status, the reason phrase and the readable body.
class HttpError : public std::runtime_error {
public:
    HttpError(long status, std::string reason, std::string body, std::string final_url);
    long status() const { return status_; }
    const std::string& reason() const { return reason_; }
    const std::string& body() const { return body_; }
    const std::string& final_url() const { return final_url_; }

private:
    long status_;
    std::string reason_;
    std::string body_;
    std::string final_url_;
};

// A small blocking HTTP(S) client on libcurl. Redirects are followed (a 301/302/303 after a POST
// continues as a GET without the body); certificates and host names are always verified. One
// client keeps its connection between requests, so uploads of one scan can share it. With
// cookies enabled the client keeps an in-memory cookie store (never written to disk) that every
// response, redirects included, feeds and every later request draws on. Not thread-safe: one
// client belongs to one thread.
class HttpClient {
public:
    enum class Cookies { Off, InMemory };

    explicit HttpClient(Cookies cookies = Cookies::Off);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request. Throws HttpError for a final non-2xx status and HttpTransportError for
    // every other failure.
    HttpResponse send(const HttpRequest& request, const HttpTimeouts& timeouts);

private:
    // One transfer; redirects are followed by curl when the request asks for it.
    HttpResponse perform(const HttpRequest& request, const HttpTimeouts& timeouts);
    // Follows redirects hop by hop, so origin-only headers can be left behind.
    HttpResponse send_hop_by_hop(const HttpRequest& request, const HttpTimeouts& timeouts);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta
