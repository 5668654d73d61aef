#include "server/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/cancellation.h"
#include "server/error_texts.h"
#include "server/http_headers.h"
#include "server/proxy_transfer.h"
#include "text/ascii.h"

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
// Header lines of one answer, all together; curl limits each line, not their number.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;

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

std::string trim_crlf_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                           text[end - 1] == '\t')) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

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

// What one transfer (one request, one answer; no redirect followed) gives.
struct Answer {
    long status = 0;
    std::string reason;
    std::string body;
    std::vector<HttpHeader> headers;
    std::string url;           // the address requested
    std::string redirect_url;  // where a redirect answer points, absolute; empty otherwise
};

}  // namespace

struct HttpClient::Impl {
    // The multi handle is declared first so that it outlives the easy handle it drives.
    MultiHandle multi{curl_multi_init()};
    EasyHandle easy{curl_easy_init()};

    // State of the transfer in progress; reset at each transfer and at each status line.
    std::string body;
    std::string reason;
    long status = 0;  // of the last status line seen; 0 before any
    std::vector<HttpHeader> response_headers;
    std::size_t header_bytes = 0;
    std::size_t max_body = kDefaultMaxBodyBytes;
    // Where a success body goes instead of `body`, and how much of it went there.
    const std::function<bool(std::string_view)>* sink = nullptr;
    std::size_t sunk = 0;
    bool sink_refused = false;
    bool body_too_long = false;
    bool headers_too_long = false;
    bool out_of_memory = false;
    SteadyClock::time_point last_activity;
    bool any_data = false;
    char errbuf[CURL_ERROR_SIZE] = {};
    // The request body still to hand to curl: held in memory, or read while it is sent.
    const char* send_at = nullptr;
    std::size_t send_left = 0;
    const HttpBodySource* source = nullptr;
    // Which proxy each request goes through; none: libcurl's own reading of the environment.
    ProxyChoice* proxy = nullptr;

    void touch() {
        last_activity = SteadyClock::now();
        any_data = true;
    }

    // The callbacks run inside curl, which is C: nothing may be thrown through it. A failure is
    // noted and the transfer is ended by answering curl with a short count.
    static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->touch();
        if (self->sink != nullptr && self->status >= 200 && self->status <= 299) {
            if (self->max_body != 0 && n > self->max_body - std::min(self->max_body, self->sunk)) {
                self->body_too_long = true;
                return 0;
            }
            bool taken = false;
            try {
                taken = (*self->sink)(std::string_view(data, n));
            } catch (...) {
            }
            if (!taken) {
                self->sink_refused = true;
                return 0;
            }
            self->sunk += n;
            return n;
        }
        // With a sink, only redirect and error bodies come here: they are never large.
        const size_t cap = self->sink != nullptr ? kDefaultMaxBodyBytes : self->max_body;
        const size_t room = cap - std::min(cap, self->body.size());
        const bool too_long = cap != 0 && n > room;
        try {
            // Of a body too long, what fits is kept: an error answer is reported with it.
            self->body.append(data, too_long ? room : n);
        } catch (...) {
            self->out_of_memory = true;
            return 0;
        }
        if (too_long) {
            self->body_too_long = true;
            return 0;
        }
        return n;
    }

    // Hands curl the request body. There is deliberately no way to go back: when a kept
    // connection dies after a request went out and before any answer, curl would send the
    // request again on a new connection, unasked, and the service may already have taken the
    // first (an upload stored twice). Unable to rewind the body, curl fails the transfer
    // instead, and the caller decides.
    static size_t on_read(char* buffer, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        if (self->source != nullptr) {
            std::ptrdiff_t got = -1;
            try {
                got = self->source->read(buffer, size * count);
            } catch (...) {
            }
            if (got < 0 || static_cast<size_t>(got) > size * count) return CURL_READFUNC_ABORT;
            self->touch();
            return static_cast<size_t>(got);
        }
        const size_t n = std::min(size * count, self->send_left);
        if (n == 0) return 0;
        std::memcpy(buffer, self->send_at, n);
        self->send_at += n;
        self->send_left -= n;
        return n;
    }

    // Sees the header lines of the answer and of any interim one before it. The last status
    // line wins, which is the one whose reason phrase the caller gets.
    static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        const std::string_view line(data, n);
        self->touch();
        self->header_bytes += n;
        if (self->header_bytes > kMaxHeaderBytes) {
            self->headers_too_long = true;
            return 0;
        }
        try {
            if (line.substr(0, 5) == "HTTP/") {
                self->reason.clear();
                self->response_headers.clear();
                self->body.clear();
                self->status = 0;
                // "HTTP/1.1 404 Not Found": the code, then whatever follows it is the reason.
                const auto first = line.find(' ');
                if (first != std::string_view::npos) {
                    const std::string_view code = line.substr(first + 1, 3);
                    if (code.size() == 3 && all_ascii_digits(code)) {
                        self->status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
                    }
                    const auto second = line.find(' ', first + 1);
                    if (second != std::string_view::npos)
                        self->reason = trim_crlf_space(line.substr(second + 1));
                }
            } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
                self->response_headers.emplace_back(trim_crlf_space(line.substr(0, colon)),
                                                    trim_crlf_space(line.substr(colon + 1)));
            }
        } catch (...) {
            self->out_of_memory = true;
            return 0;
        }
        return n;
    }

    Answer transfer(const std::string& url, const std::string& method, const std::string* body,
                    const HttpBodySource* source, const curl_slist* headers, const HttpTimeouts& timeouts,
                    std::size_t max_body_bytes, const std::function<bool(std::string_view)>* body_sink,
                    const std::stop_token& stop);
};

namespace {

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

Answer HttpClient::Impl::transfer(const std::string& url, const std::string& method, const std::string* data,
                                  const HttpBodySource* body_source, const curl_slist* header_list,
                                  const HttpTimeouts& timeouts, std::size_t max_body_bytes,
                                  const std::function<bool(std::string_view)>* body_sink,
                                  const std::stop_token& stop) {
    // Nothing starts once the run is stopping, not even the next hop of a redirect.
    stop_point(stop);
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const ProxyRoute route = proxy != nullptr ? proxy->route_for(url) : ProxyRoute{};
    if (proxy != nullptr) apply_proxy_route(h, route);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // An announced length above the limit is refused before the body starts (0: no limit).
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
    // The bound on the whole transfer: each wait alone is bounded by the loop below, but a
    // byte every few seconds would keep every wait short and the transfer going for ever.
    const long slow_seconds = timeouts.min_bytes_per_second > 0
                                  ? std::max(1L, static_cast<long>((timeouts.wait.count() + 999) / 1000))
                                  : 0L;
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, timeouts.min_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, slow_seconds);

    // The method options are set afresh at each transfer, since the handle is reused.
    send_at = nullptr;
    send_left = 0;
    source = nullptr;
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (body_source) {
        source = body_source;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_source->size));
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD" && !data) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (data || method == "POST") {
        // The body goes through on_read, never as POSTFIELDS, which curl can always rewind.
        send_at = data ? data->data() : "";
        send_left = data ? data->size() : 0;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(send_left));
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // Without a body there is nothing curl would have to rewind before sending again, so a
    // request that changes something and has no body does not use a kept connection at all.
    const long fresh = (method != "GET" && method != "HEAD" && send_left == 0 && !source) ? 1L : 0L;
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, fresh);

    body.clear();
    reason.clear();
    status = 0;
    response_headers.clear();
    header_bytes = 0;
    max_body = max_body_bytes;
    sink = body_sink;
    sunk = 0;
    sink_refused = false;
    body_too_long = headers_too_long = out_of_memory = false;
    errbuf[0] = '\0';
    any_data = false;
    last_activity = SteadyClock::now();

    // Our own loop instead of curl_easy_perform: it lets every wait for data be bounded on its
    // own (a slow but moving download is fine, a silent server is not), which curl's
    // whole-transfer time-out cannot express.
    CURLM* m = multi.get();
    CURLMcode mc = curl_multi_add_handle(m, h);
    if (mc != CURLM_OK)
        throw HttpTransportError("falha interna de comunicacao (codigo " + std::to_string(mc) + ")");
    TransferGuard guard(m, h);
    bool timed_out = false;
    bool stopped = false;
    std::optional<SteadyClock::time_point> abandon_at;
    curl_off_t uploaded = 0;
    int running = 1;
    while (true) {
        mc = curl_multi_perform(m, &running);
        if (mc != CURLM_OK || running == 0) break;
        // Looked at every poll slice. A transfer under way when the stop comes gets a moment
        // to end by itself: a service that answers at once then has its answer read, so an
        // upload it took is recorded rather than sent again by the next run. One the server
        // holds silent is abandoned after that; the guard takes the handle out, which closes
        // the unfinished connection, so the server never gets the rest of a body it could take
        // for a whole one.
        if (stop.stop_requested()) {
            const auto now = SteadyClock::now();
            if (!abandon_at) abandon_at = now + kStopGrace;
            if (now >= *abandon_at) {
                stopped = true;
                break;
            }
        }
        curl_off_t now_uploaded = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &now_uploaded);
        if (now_uploaded != uploaded) {
            uploaded = now_uploaded;
            touch();
        }
        // Until the first byte arrives the connect allowance may be the longer one.
        const auto limit = any_data ? timeouts.wait : std::max(timeouts.wait, timeouts.connect);
        if (SteadyClock::now() - last_activity > limit) {
            timed_out = true;
            break;
        }
        mc = curl_multi_poll(m, nullptr, 0, kPollSliceMs, nullptr);
        if (mc != CURLM_OK) break;
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }

    if (stopped) throw StopRequested{};

    Answer answer;
    answer.url = url;
    const bool failed = timed_out || mc != CURLM_OK || result != CURLE_OK;
    if (failed) {
        if (auto text = proxy_failure_text(h, route, result, status)) throw HttpTransportError(*text);
        // An error status that arrived is the failure to report, with the part of the body
        // that came; the broken transfer after it changes nothing about what the service said.
        if (status >= 300) throw HttpError(status, std::move(reason), std::move(body), url);
        if (body_too_long || result == CURLE_FILESIZE_EXCEEDED)
            throw HttpTransportError(body_limit_text(max_body));
        if (headers_too_long) throw HttpTransportError("cabecalhos da resposta maiores que o limite de 1 MB");
        if (out_of_memory) throw HttpTransportError("memoria insuficiente para a resposta");
        if (sink_refused) throw HttpTransportError("falha ao gravar a resposta");
        if (timed_out) {
            throw HttpTransportError("tempo esgotado (nenhum dado do servidor em " +
                                     std::to_string(timeouts.wait.count()) + " ms)");
        }
        if (mc != CURLM_OK) {
            throw HttpTransportError("falha interna de comunicacao (codigo " + std::to_string(mc) + ")");
        }
        // libcurl ends a transfer below the minimum speed as a time-out; its own text tells which.
        if (result == CURLE_OPERATION_TIMEDOUT &&
            std::string_view(errbuf).starts_with("Operation too slow")) {
            throw HttpTransportError("transferencia lenta demais (menos de " +
                                     std::to_string(timeouts.min_bytes_per_second) + " bytes/s por " +
                                     std::to_string(slow_seconds) + " s)");
        }
        throw HttpTransportError(curl_error_text(result));
    }

    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    if (auto text = proxy_failure_text(h, route, CURLE_OK, answer.status)) throw HttpTransportError(*text);
    const char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    if (redirect != nullptr) answer.redirect_url = redirect;
    answer.reason = std::move(reason);
    answer.body = std::move(body);
    answer.headers = std::move(response_headers);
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

HttpResponse HttpClient::send(const HttpRequest& request, const HttpTimeouts& timeouts) {
    const std::string start_origin = url_origin(request.url);
    // Built before anything is sent: a bad header value fails the request before a byte leaves.
    const Slist to_origin = to_slist(header_lines(request, true));
    // The same without the origin's headers, made only once a redirect leaves the origin.
    Slist elsewhere;

    std::string url = request.url;
    std::string method = request.method;
    const std::string* body = request.body ? &*request.body : nullptr;
    const HttpBodySource* source = request.body_source ? &*request.body_source : nullptr;
    // Once a redirect has left the origin, the origin headers stay behind for the rest of the
    // chain, even should it lead back.
    bool left_origin = false;
    for (int hop = 0;; ++hop) {
        // The first hop goes to the request's own URL, whose origin is known.
        left_origin = left_origin || start_origin.empty() || (hop > 0 && url_origin(url) != start_origin);
        if (left_origin && !elsewhere) elsewhere = to_slist(header_lines(request, false));
        const curl_slist* headers = left_origin ? elsewhere.get() : to_origin.get();
        Answer answer = impl_->transfer(url, method, body, source, headers, timeouts, request.max_body_bytes,
                                        request.body_sink ? &request.body_sink : nullptr, request.stop);

        if (request.follow_redirects && is_redirect(answer.status) && !answer.redirect_url.empty()) {
            if (hop == kMaxRedirects) {
                throw HttpTransportError("redirecionamentos demais (mais de " +
                                         std::to_string(kMaxRedirects) + ")");
            }
            // Checked before anything else about the hop: a body with credentials never gets a
            // chance to follow, whatever the status would do with it.
            if (request.stay_on_origin && url_origin(answer.redirect_url) != start_origin) {
                throw OffOriginRedirect(url_host(answer.redirect_url));
            }
            const std::string next_scheme = url_scheme(answer.redirect_url);
            // An https start never follows a redirect down to plain http, where headers and
            // cookies would travel in clear.
            if ((next_scheme != "http" && next_scheme != "https") ||
                (url_scheme(request.url) == "https" && next_scheme != "https")) {
                throw HttpTransportError("redirecionamento para um endereco recusado: " +
                                         answer.redirect_url);
            }
            // A 303, and a 301 or 302 after a POST, continue as a GET without the body, which is
            // what the portal's login redirect expects; 307 and 308 repeat the request as it was.
            if ((answer.status == 303 && method != "HEAD") ||
                ((answer.status == 301 || answer.status == 302) && method == "POST")) {
                method = "GET";
                body = nullptr;
                source = nullptr;
            } else if (source != nullptr) {
                // A body read while it was sent is gone; it is not read a second time.
                throw HttpTransportError("redirecionamento para " + answer.redirect_url +
                                         " recusado: o conteudo enviado nao e enviado duas vezes");
            }
            url = std::move(answer.redirect_url);
            continue;
        }

        HttpResponse response;
        response.status = answer.status;
        response.reason = std::move(answer.reason);
        response.body = std::move(answer.body);
        response.final_url = std::move(answer.url);
        response.headers = std::move(answer.headers);
        if (response.status < 200 || response.status > 299) {
            throw HttpError(response.status, std::move(response.reason), std::move(response.body),
                            std::move(response.final_url));
        }
        return response;
    }
}

}  // namespace orvanta
