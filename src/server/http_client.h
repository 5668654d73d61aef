#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta {

class ProxyChoice;

// One header as it goes on the wire. Values are UTF-8 here and leave as ISO-8859-1 bytes.
using HttpHeader = std::pair<std::string, std::string>;

// What is read of an answer's body unless a request says otherwise: far above any upload
// answer of the service, far below what would hurt the machine.
inline constexpr std::size_t kDefaultMaxBodyBytes = 8u << 20;

// What a JSON answer of the service (a listing page, the pending CT-e, the version) may hold in
// memory: a page of 500 documents or 50 pending CT-e of several megabytes each fits well.
inline constexpr std::size_t kJsonMaxBodyBytes = 256u << 20;

// The headers that carry the account. They go to the origin (scheme, host and port) a request
// starts at, and to redirects within it, never to another origin a redirect names.
inline constexpr std::array<std::string_view, 2> kCredentialHeaders = {"X-Orvanta-User", "X-Orvanta-Pass"};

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
    // it, the rest of the chain goes without them. Credentials belong here; the credential
    // headers (kCredentialHeaders) are kept to the origin wherever they are put.
    std::vector<HttpHeader> origin_headers{};
    // The body carries credentials (the portal login's form): the request never leaves its
    // origin. A redirect to another origin, whatever its status, ends it with OffOriginRedirect
    // before anything is sent there, even when the hop would have dropped the body.
    bool stay_on_origin = false;
    // The most answer bytes read: a longer answer fails the request (HttpTransportError; an
    // HttpError with the part read when the status was not a success). 0: no limit.
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
    // Set instead of `body`: the body is read from it while it is sent.
    std::optional<HttpBodySource> body_source{};
    // When set, the body of a success answer is handed to it piece by piece as it arrives instead
    // of being kept in HttpResponse::body (which stays empty); max_body_bytes still bounds it (0:
    // no limit). Answering false ends the request as failed. Bodies of redirects and of error
    // answers are kept in memory as usual, up to kDefaultMaxBodyBytes.
    std::function<bool(std::string_view piece)> body_sink{};
    // The run's stop: once it is asked for, no transfer of this request starts, and one under
    // way that has not ended half a second later is abandoned (its connection closed) and
    // send() throws StopRequested. Nothing of an abandoned request counts as done: the caller
    // records, keeps or confirms nothing of it.
    std::stop_token stop{};
};

// Per-wait time-outs: on connecting, and on each wait for data. The whole transfer is bounded
// too: when it moves fewer than `min_bytes_per_second` bytes a second for as long as one wait
// (rounded up to whole seconds; 30 s by default), it fails, so a server that sends a byte now
// and then cannot hold a request forever. At 100 bytes a second a fiscal document of a few
// kilobytes still arrives in well under a minute, while a trickle is given up within the
// window; tests shorten the window through `wait`. 0 turns that bound off.
struct HttpTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds wait{30000};
    long min_bytes_per_second = 100;
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // reason phrase of the final status line
    std::string body;
    std::string final_url;            // address after every redirect
    std::vector<HttpHeader> headers;  // of the final response, in order, values as received
};

// Any failure that is not an HTTP answer (connection, time-out, TLS, bad header value):
// what() is a Portuguese text fit for a log line.
class HttpTransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request marked stay_on_origin was redirected to another origin; nothing went there.
// host() names where it was sent (host and port as the redirect wrote them, never user-info).
class OffOriginRedirect : public HttpTransportError {
public:
    explicit OffOriginRedirect(std::string host);
    const std::string& host() const { return host_; }

private:
    std::string host_;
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

// A small blocking HTTP(S) client on libcurl. Redirects are followed, up to 10 (a 303, and a
// 301/302 after a POST, continue as a GET without the body); the credential headers go only to
// hops on the origin the request started at, and an https start never goes down to http.
// Certificates and host names are always verified. One client keeps its connection between
// requests, so the uploads of one scan share it; but a request with a body is never sent twice:
// curl would re-send it unasked when a kept connection dies before the answer, and the service
// may already have acted on it, so such a request fails instead (a request that changes
// something and has no body goes over a connection of its own). At most max_body_bytes of an
// answer are read. However a request ends, the client is ready for the next one. With cookies enabled the
// client keeps an in-memory cookie store (never written to disk) that every response, redirects included,
// feeds and every later request draws on. Not thread-safe: one client belongs to one thread.
class HttpClient {
public:
    enum class Cookies { Off, InMemory };

    // Without a proxy choice, libcurl takes the proxy from the environment as it always does.
    explicit HttpClient(Cookies cookies = Cookies::Off, ProxyChoice* proxy = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request. Throws HttpError for a final non-2xx status (also when the body broke
    // off after it: the error carries the part that came), StopRequested when the request's stop
    // was asked for before it ended, and HttpTransportError for every other failure.
    HttpResponse send(const HttpRequest& request, const HttpTimeouts& timeouts);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta
