#include "server/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/cancellation.h"
#include "server/answer_reader.h"
#include "server/error_texts.h"
#include "server/http_headers.h"
#include "server/proxy_transfer.h"

namespace orvanta {

HttpError::HttpError(long status, std::string reason, std::string body, std::string final_url)
    : std::runtime_error("HTTP Error " + std::to_string(status) + ": " + reason),
      status_(status),
      reason_(std::move(reason)),
      body_(std::move(body)),
      final_url_(std::move(final_url)) {}

OffOriginRedirect::OffOriginRedirect(std::string host)
    : HttpTransportError("redirecionamento para outro servidor recusado: " + host), host_(std::move(host)) {}

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the transfer loop looks at the clock when the socket is quiet. Small enough that a
// test's 300 ms wait ends close to 300 ms, large enough to cost nothing.
constexpr int kPollSliceMs = 25;
constexpr int kMaxRedirects = 10;
// How long a transfer under way may still take once the run is stopping: far more than a
// service that is answering needs, far less than the two seconds a stop may take in all.
constexpr std::chrono::milliseconds kStopGrace{500};

void global_init_once() {
    static std::once_flag once;
    // call_once leaves the flag unset when the body throws, so a failed init is retried later.
    std::call_once(once, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) {
            throw HttpTransportError("falha ao iniciar a comunicacao: " + curl_error_text(rc));
        }
    });
}

// One owner per libcurl handle, as the SQLite handles have theirs.
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
    // Also takes the handle out of a multi handle it is still in.
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// The header list in curl's form, with the "Expect:" that keeps curl from announcing large
// bodies with "Expect: 100-continue" and stalling a second on servers that do not answer it.
Slist to_slist(const std::vector<std::string>& lines) {
    Slist list;
    auto append = [&list](const char* line) {
        curl_slist* grown = curl_slist_append(list.get(), line);
        if (!grown) throw HttpTransportError("memoria insuficiente para montar o pedido");
        static_cast<void>(list.release());
        list.reset(grown);
    };
    for (const std::string& line : lines) append(line.c_str());
    append("Expect:");
    return list;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string internal_failure_text(CURLMcode code) {
    return "falha interna de comunicacao (codigo " + std::to_string(code) + ")";
}

// The seconds over which a transfer must move min_bytes_per_second: one wait, rounded up to whole
// seconds; 0 when there is no such bound.
long slow_window_seconds(const HttpTimeouts& timeouts) {
    if (timeouts.min_bytes_per_second <= 0) return 0L;
    return std::max(1L, static_cast<long>((timeouts.wait.count() + 999) / 1000));
}

// One transfer: one request sent and its answer read, no redirect followed. send() makes the
// first from the request and changes it for each redirect it follows.
struct Hop {
    std::string url;
    std::string method;
    const std::string* body = nullptr;       // a body held in memory; null: none
    const HttpBodySource* source = nullptr;  // set instead of `body`: read while it is sent
    const curl_slist* headers = nullptr;
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
    const AnswerReader::Sink* sink = nullptr;
    std::stop_token stop;
    HttpTimeouts timeouts;
};

// What one transfer gives.
struct Answer {
    long status = 0;
    std::string reason;
    std::string body;
    std::vector<HttpHeader> headers;
    std::string url;           // the address requested
    std::string redirect_url;  // where a redirect answer points, absolute; empty otherwise
};

// When the transfer last moved, for the bound on each wait for data.
class Activity {
public:
    void restart() {
        last_ = SteadyClock::now();
        any_data_ = false;
        uploaded_ = 0;
    }
    void touch() noexcept {
        last_ = SteadyClock::now();
        any_data_ = true;
    }
    // Curl's count of body bytes sent so far: a piece of the body leaving is activity too.
    void note_uploaded(curl_off_t total) {
        if (total == uploaded_) return;
        uploaded_ = total;
        touch();
    }
    bool silent_too_long(const HttpTimeouts& timeouts) const {
        // Until the first byte arrives the connect allowance may be the longer one.
        const auto limit = any_data_ ? timeouts.wait : std::max(timeouts.wait, timeouts.connect);
        return SteadyClock::now() - last_ > limit;
    }

private:
    SteadyClock::time_point last_;
    bool any_data_ = false;
    curl_off_t uploaded_ = 0;
};

// The request body as curl asks for it: held in memory, or read from the caller's source while
// it is sent. There is deliberately no way to go back: when a kept connection dies after a
// request went out and before any answer, curl would send the request again on a new
// connection, unasked, and the service may already have taken the first (an upload stored
// twice). Unable to rewind the body, curl fails the transfer instead, and the caller decides.
class RequestBody {
public:
    RequestBody() = default;
    // Read from `source` when there is one, else `held`; neither: an empty body.
    RequestBody(const std::string* held, const HttpBodySource* source)
        : source_(source),
          at_(held != nullptr ? held->data() : nullptr),
          left_(held != nullptr && source == nullptr ? held->size() : 0) {}

    bool empty() const { return source_ == nullptr && left_ == 0; }
    std::uint64_t size() const { return source_ != nullptr ? source_->size : left_; }

    // Fills up to `capacity` bytes of `buffer` and says how many; CURL_READFUNC_ABORT fails the
    // transfer. A piece read from the source counts as activity.
    std::size_t read(char* buffer, std::size_t capacity, Activity& activity) noexcept {
        if (source_ != nullptr) {
            std::ptrdiff_t got = -1;
            try {
                got = source_->read(buffer, capacity);
            } catch (...) {
            }
            if (got < 0 || static_cast<std::size_t>(got) > capacity) return CURL_READFUNC_ABORT;
            activity.touch();
            return static_cast<std::size_t>(got);
        }
        const std::size_t n = std::min(capacity, left_);
        if (n == 0) return 0;
        std::memcpy(buffer, at_, n);
        at_ += n;
        left_ -= n;
        return n;
    }

private:
    const HttpBodySource* source_ = nullptr;
    const char* at_ = nullptr;
    std::size_t left_ = 0;
};

// A transfer under way when the stop comes gets kStopGrace to end by itself.
class StopGrace {
public:
    explicit StopGrace(const std::stop_token& stop) : stop_(stop) {}
    // True once the stop was asked for and the grace, counted from when this first saw it, ran out.
    bool over() {
        if (!stop_.stop_requested()) return false;
        const auto now = SteadyClock::now();
        if (!seen_) {
            seen_ = true;
            abandon_at_ = now + kStopGrace;
        }
        return now >= abandon_at_;
    }

private:
    // A flag and a time rather than an optional: MinGW's optimiser takes the optional's value
    // for one that may be read unset.
    const std::stop_token& stop_;
    bool seen_ = false;
    SteadyClock::time_point abandon_at_{};
};

// How the multi loop left a transfer.
struct LoopEnd {
    CURLMcode multi = CURLM_OK;  // of the last multi call
    CURLcode result = CURLE_OK;  // the transfer's own, once curl ended it
    bool timed_out = false;      // a wait for data outlasted its bound
    bool stopped = false;        // the stop's grace ran out
    bool failed() const { return timed_out || multi != CURLM_OK || result != CURLE_OK; }
};

// Leaves the handle ready for the next transfer however this one ends: out of the multi handle
// (which closes an unfinished connection and keeps a finished one for reuse) and without
// pointers into the caller's header list and body.
class TransferGuard {
public:
    TransferGuard(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {}
    ~TransferGuard() {
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    }
    TransferGuard(const TransferGuard&) = delete;
    TransferGuard& operator=(const TransferGuard&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

}  // namespace

struct HttpClient::Impl {
    // The multi handle is declared first so that it outlives the easy handle it drives.
    MultiHandle multi{curl_multi_init()};
    EasyHandle easy{curl_easy_init()};
    char errbuf[CURL_ERROR_SIZE] = {};
    // Which proxy each request goes through; none: libcurl's own reading of the environment.
    ProxyChoice* proxy = nullptr;

    // State of the transfer in progress; set afresh at each transfer.
    AnswerReader reader;
    RequestBody request_body;
    Activity activity;

    // The callbacks run inside curl, which is C: nothing may be thrown through it. A failure is
    // noted and the transfer is ended by answering curl with a short count.
    static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->activity.touch();
        return self->reader.body_piece(std::string_view(data, size * count));
    }
    static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->activity.touch();
        return self->reader.header_line(std::string_view(data, size * count));
    }
    static size_t on_read(char* buffer, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        return self->request_body.read(buffer, size * count, self->activity);
    }

    Answer transfer(const Hop& hop);
    ProxyRoute prepare(const Hop& hop);
    void set_limits(const HttpTimeouts& timeouts, std::size_t max_body_bytes);
    void set_method_and_body(const Hop& hop);
    LoopEnd run(const Hop& hop);
    [[noreturn]] void throw_failure(const Hop& hop, const ProxyRoute& route, const LoopEnd& end);
    Answer take_answer(const Hop& hop, const ProxyRoute& route);
};

// One transfer, as its steps. Nothing starts once the run is stopping, not even the next hop of
// a redirect.
Answer HttpClient::Impl::transfer(const Hop& hop) {
    stop_point(hop.stop);
    const ProxyRoute route = prepare(hop);
    const CURLMcode added = curl_multi_add_handle(multi.get(), easy.get());
    if (added != CURLM_OK) throw HttpTransportError(internal_failure_text(added));
    TransferGuard guard(multi.get(), easy.get());
    const LoopEnd end = run(hop);
    if (end.stopped) throw StopRequested{};
    if (end.failed()) throw_failure(hop, route, end);
    return take_answer(hop, route);
}

// Sets the easy handle up for `hop` and readies the transfer's state; gives the proxy route taken.
ProxyRoute HttpClient::Impl::prepare(const Hop& hop) {
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    const ProxyRoute route = proxy != nullptr ? proxy->route_for(hop.url) : ProxyRoute{};
    if (proxy != nullptr) apply_proxy_route(h, route);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hop.headers);
    set_limits(hop.timeouts, hop.max_body_bytes);
    set_method_and_body(hop);
    reader.start(hop.max_body_bytes, hop.sink);
    errbuf[0] = '\0';
    activity.restart();
    return route;
}

void HttpClient::Impl::set_limits(const HttpTimeouts& timeouts, std::size_t max_body_bytes) {
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // An announced length above the limit is refused before the body starts (0: no limit).
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
    // The bound on the whole transfer: each wait alone is bounded by run(), but a byte every few
    // seconds would keep every wait short and the transfer going for ever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, timeouts.min_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, slow_window_seconds(timeouts));
}

// The method options are set afresh at each transfer, since the handle is reused.
void HttpClient::Impl::set_method_and_body(const Hop& hop) {
    CURL* h = easy.get();
    const std::string& method = hop.method;
    request_body = RequestBody(hop.body, hop.source);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (hop.source != nullptr || hop.body != nullptr || method == "POST") {
        // The body goes through on_read, never as POSTFIELDS, which curl can always rewind.
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body.size()));
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // Without a body there is nothing curl would have to rewind before sending again, so a
    // request that changes something and has no body does not use a kept connection at all.
    const long fresh = (method != "GET" && method != "HEAD" && request_body.empty()) ? 1L : 0L;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, fresh);
}

// Drives the transfer until curl ends it, a wait for data outlasts its bound, or the stop's
// grace runs out. Our own loop instead of curl_easy_perform: it lets every wait for data be
// bounded on its own (a slow but moving download is fine, a silent server is not), which
// curl's whole-transfer time-out cannot express.
LoopEnd HttpClient::Impl::run(const Hop& hop) {
    CURLM* m = multi.get();
    LoopEnd end;
    StopGrace grace(hop.stop);
    int running = 1;
    while (true) {
        end.multi = curl_multi_perform(m, &running);
        if (end.multi != CURLM_OK || running == 0) break;
        // Looked at every poll slice. A transfer under way when the stop comes gets a moment
        // to end by itself: a service that answers at once then has its answer read, so an
        // upload it took is recorded rather than sent again by the next run. One the server
        // holds silent is abandoned after that; the guard takes the handle out, which closes
        // the unfinished connection, so the server never gets the rest of a body it could take
        // for a whole one.
        if (grace.over()) {
            end.stopped = true;
            break;
        }
        curl_off_t uploaded = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded);
        activity.note_uploaded(uploaded);
        if (activity.silent_too_long(hop.timeouts)) {
            end.timed_out = true;
            break;
        }
        end.multi = curl_multi_poll(m, nullptr, 0, kPollSliceMs, nullptr);
        if (end.multi != CURLM_OK) break;
    }
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy.get()) end.result = msg->data.result;
    }
    return end;
}

// Turns a failed transfer into the exception that tells what went wrong, most telling first.
void HttpClient::Impl::throw_failure(const Hop& hop, const ProxyRoute& route, const LoopEnd& end) {
    ReadAnswer& read = reader.answer();
    if (auto text = proxy_failure_text(easy.get(), route, end.result, read.status)) {
        throw HttpTransportError(*text);
    }
    // An error status that arrived is the failure to report, with the part of the body that
    // came; the broken transfer after it changes nothing about what the service said.
    if (read.status >= 300)
        throw HttpError(read.status, std::move(read.reason), std::move(read.body), hop.url);
    const ReadFaults& faults = reader.faults();
    if (faults.body_too_long || end.result == CURLE_FILESIZE_EXCEEDED)
        throw HttpTransportError(body_limit_text(hop.max_body_bytes));
    if (faults.headers_too_long)
        throw HttpTransportError("cabecalhos da resposta maiores que o limite de 1 MB");
    if (faults.out_of_memory) throw HttpTransportError("memoria insuficiente para a resposta");
    if (faults.sink_refused) throw HttpTransportError("falha ao gravar a resposta");
    const HttpTimeouts& timeouts = hop.timeouts;
    if (end.timed_out) {
        throw HttpTransportError("tempo esgotado (nenhum dado do servidor em " +
                                 std::to_string(timeouts.wait.count()) + " ms)");
    }
    if (end.multi != CURLM_OK) throw HttpTransportError(internal_failure_text(end.multi));
    // libcurl ends a transfer below the minimum speed as a time-out; its own text tells which.
    if (end.result == CURLE_OPERATION_TIMEDOUT &&
        std::string_view(errbuf).starts_with("Operation too slow")) {
        throw HttpTransportError("transferencia lenta demais (menos de " +
                                 std::to_string(timeouts.min_bytes_per_second) + " bytes/s por " +
                                 std::to_string(slow_window_seconds(timeouts)) + " s)");
    }
    throw HttpTransportError(curl_error_text(end.result));
}

// The answer of a transfer curl ended well, unless the proxy on the way gave it.
Answer HttpClient::Impl::take_answer(const Hop& hop, const ProxyRoute& route) {
    CURL* h = easy.get();
    Answer answer;
    answer.url = hop.url;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    if (auto text = proxy_failure_text(h, route, CURLE_OK, answer.status)) throw HttpTransportError(*text);
    const char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    if (redirect != nullptr) answer.redirect_url = redirect;
    ReadAnswer& read = reader.answer();
    answer.reason = std::move(read.reason);
    answer.body = std::move(read.body);
    answer.headers = std::move(read.headers);
    return answer;
}
HttpClient::HttpClient(Cookies cookies, ProxyChoice* proxy) {
    global_init_once();  // curl's global state comes before the first handle
    impl_ = std::make_unique<Impl>();
    impl_->proxy = proxy;
    if (!impl_->easy || !impl_->multi) throw HttpTransportError("falha ao iniciar a comunicacao");
    CURL* h = impl_->easy.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "OrvantaSync/" ORVANTA_AGENT_VERSION);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps the reason phrase on the status line; HTTP/2 has none to hand on.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are followed by send() itself, one transfer per hop, so that it decides what
    // each hop carries.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

    // Verification is not negotiable: there is deliberately no way to turn it off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // On Windows this reads the system's certificate store; elsewhere curl keeps using the
    // system bundle it was built with.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));

    if (cookies == Cookies::InMemory) {
        // An empty file name switches the cookie engine on without reading anything; no
        // COOKIEJAR is set, so the store never reaches the disk.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    }
}

HttpClient::~HttpClient() = default;

namespace {

Hop first_hop(const HttpRequest& request, const HttpTimeouts& timeouts) {
    return Hop{.url = request.url,
               .method = request.method,
               .body = request.body ? &*request.body : nullptr,
               .source = request.body_source ? &*request.body_source : nullptr,
               .max_body_bytes = request.max_body_bytes,
               .sink = request.body_sink ? &request.body_sink : nullptr,
               .stop = request.stop,
               .timeouts = timeouts};
}

// Turns `hop` into the one that follows its answer's redirect to `target` with `status`, or
// throws when the redirect is not to be followed.
void follow_redirect(Hop& hop, std::string target, long status, const HttpRequest& request,
                     const std::string& start_origin) {
    // Checked before anything else about the hop: a body with credentials never gets a chance
    // to follow, whatever the status would do with it.
    if (request.stay_on_origin && url_origin(target) != start_origin)
        throw OffOriginRedirect(url_host(target));
    const std::string next_scheme = url_scheme(target);
    // An https start never follows a redirect down to plain http, where headers and cookies
    // would travel in clear.
    if ((next_scheme != "http" && next_scheme != "https") ||
        (url_scheme(request.url) == "https" && next_scheme != "https")) {
        throw HttpTransportError("redirecionamento para um endereco recusado: " + target);
    }
    // A 303, and a 301 or 302 after a POST, continue as a GET without the body, which is what
    // the portal's login redirect expects; 307 and 308 repeat the request as it was.
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.body = nullptr;
        hop.source = nullptr;
    } else if (hop.source != nullptr) {
        // A body read while it was sent is gone; it is not read a second time.
        throw HttpTransportError("redirecionamento para " + target +
                                 " recusado: o conteudo enviado nao e enviado duas vezes");
    }
    hop.url = std::move(target);
}

// The last answer of the chain as the caller gets it: an HttpError unless it is a success.
HttpResponse final_response(Answer answer) {
    if (answer.status < 200 || answer.status > 299) {
        throw HttpError(answer.status, std::move(answer.reason), std::move(answer.body),
                        std::move(answer.url));
    }
    HttpResponse response;
    response.status = answer.status;
    response.reason = std::move(answer.reason);
    response.body = std::move(answer.body);
    response.final_url = std::move(answer.url);
    response.headers = std::move(answer.headers);
    return response;
}

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& request, const HttpTimeouts& timeouts) {
    const std::string start_origin = url_origin(request.url);
    // Built before anything is sent: a bad header value fails the request before a byte leaves.
    const Slist to_origin = to_slist(header_lines(request, true));
    // The same without the origin's headers, made only once a redirect leaves the origin.
    Slist elsewhere;

    Hop hop = first_hop(request, timeouts);
    // Once a redirect has left the origin, the origin headers stay behind for the rest of the
    // chain, even should it lead back.
    bool left_origin = false;
    for (int redirects = 0;; ++redirects) {
        // The first hop goes to the request's own URL, whose origin is known.
        left_origin =
            left_origin || start_origin.empty() || (redirects > 0 && url_origin(hop.url) != start_origin);
        if (left_origin && !elsewhere) elsewhere = to_slist(header_lines(request, false));
        hop.headers = left_origin ? elsewhere.get() : to_origin.get();
        Answer answer = impl_->transfer(hop);
        if (!request.follow_redirects || !is_redirect(answer.status) || answer.redirect_url.empty()) {
            return final_response(std::move(answer));
        }
        if (redirects == kMaxRedirects) {
            throw HttpTransportError("redirecionamentos demais (mais de " + std::to_string(kMaxRedirects) +
                                     ")");
        }
        follow_redirect(hop, std::move(answer.redirect_url), answer.status, request, start_origin);
    }
}

}  // namespace orvanta
