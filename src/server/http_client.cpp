#include "server/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "text/ascii.h"
#include "text/utf8.h"

namespace orvanta {

HttpError::HttpError(long status, std::string reason, std::string body, std::string final_url)
    : std::runtime_error("HTTP Error " + std::to_string(status) + ": " + reason),
      status_(status),
      reason_(std::move(reason)),
      body_(std::move(body)),
      final_url_(std::move(final_url)) {}

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the transfer loop looks at the clock when the socket is quiet. Small enough that a
// test's 300 ms wait ends close to 300 ms, large enough to cost nothing.
constexpr int kPollSliceMs = 25;
constexpr long kMaxRedirects = 10;

void global_init_once() {
    static std::once_flag once;
    // call_once leaves the flag unset when the body throws, so a failed init is retried later.
    std::call_once(once, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) {
            throw HttpTransportError(std::string("curl_global_init: ") + curl_easy_strerror(rc));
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

bool is_token_char(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// Builds the header list in wire form. Every check happens here, before the transfer starts, so a
// bad value never lets a single byte leave.
Slist build_header_list(const std::vector<HttpHeader>& headers) {
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw HttpTransportError("out of memory building the request headers");
        }
        list = grown;
    };
    try {
        for (const auto& [name, value] : headers) {
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                    return is_token_char(static_cast<unsigned char>(c));
                })) {
                throw HttpTransportError("Invalid header name '" + name + "'");
            }
            if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
                throw HttpTransportError("Invalid header value for '" + name +
                                         "': line breaks are not allowed");
            }
            const auto latin1 = utf8_to_latin1(value);
            if (!latin1) {
                throw HttpTransportError("Invalid header value for '" + name +
                                         "': character outside ISO-8859-1");
            }
            // curl drops a header whose value is empty or blank; "Name;" is its way of sending the
            // header with an empty value, which the upload needs for empty credentials. A blank
            // value arrives empty either way: servers strip the blanks around a value.
            const bool blank = latin1->find_first_not_of(" \t") == std::string::npos;
            append(blank ? name + ";" : name + ": " + *latin1);
        }
        // curl would otherwise announce bodies above its threshold with "Expect: 100-continue"
        // and stall for a second on servers that do not answer the interim status.
        append("Expect:");
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    return Slist(list);
}

std::string scheme_of(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return {};
    return ascii_lowercase(std::string_view(url).substr(0, colon));
}

// "scheme://host:port" with the default port filled in and the host in lower case; empty when
// the address cannot be read. Two addresses with the same origin reach the same server.
std::string origin_of(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string origin;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = ascii_lowercase(std::string(scheme) + "://" + host + ":" + port);
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct HttpClient::Impl {
    // The multi handle is declared first so that it outlives the easy handle it drives.
    MultiHandle multi{curl_multi_init()};
    EasyHandle easy{curl_easy_init()};

    // State of the transfer in progress; reset at each send and at each status line.
    std::string body;
    std::string reason;
    std::vector<HttpHeader> response_headers;
    SteadyClock::time_point last_activity;
    bool any_data = false;
    std::size_t max_body = 0;  // 0: no limit
    bool body_too_large = false;
    std::string redirect_url;  // where a 3xx answer that was not followed points
    char errbuf[CURL_ERROR_SIZE] = {};
    const HttpBodySource* source = nullptr;  // the body being read while it is sent

    // Hands curl the next piece of a body read while it is sent. There is no way back: with no
    // seek callback curl cannot rewind it, so it fails rather than send the body a second time.
    static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        std::ptrdiff_t n = -1;
        try {
            n = self->source->read(buffer, size * count);
        } catch (...) {
        }
        if (n < 0) return CURL_READFUNC_ABORT;
        self->touch();
        return static_cast<size_t>(n);
    }

    void touch() {
        last_activity = SteadyClock::now();
        any_data = true;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->max_body != 0 &&
            size * count > self->max_body - std::min(self->max_body, self->body.size())) {
            // Returning less than was handed over makes curl end the transfer.
            self->body_too_large = true;
            return 0;
        }
        self->body.append(data, size * count);
        self->touch();
        return size * count;
    }

    // Sees the header lines of every response, redirects included. The last status line wins,
    // which is the one whose reason phrase the caller gets.
    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const std::string_view line(data, size * count);
        self->touch();
        if (line.substr(0, 5) == "HTTP/") {
            self->reason.clear();
            self->response_headers.clear();
            self->body.clear();
            // "HTTP/1.1 404 Not Found": the reason phrase is whatever follows the code.
            const auto first = line.find(' ');
            if (first != std::string_view::npos) {
                const auto second = line.find(' ', first + 1);
                if (second != std::string_view::npos) {
                    self->reason = trim_crlf_space(line.substr(second + 1));
                }
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            self->response_headers.emplace_back(trim_crlf_space(line.substr(0, colon)),
                                                trim_crlf_space(line.substr(colon + 1)));
        }
        return size * count;
    }
};

HttpClient::HttpClient(Cookies cookies) {
    global_init_once();  // curl's global state comes before the first handle
    impl_ = std::make_unique<Impl>();
    if (!impl_->easy || !impl_->multi) throw HttpTransportError("curl could not create a transfer handle");
    CURL* h = impl_->easy.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "OrvantaSync/" ORVANTA_AGENT_VERSION);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps the reason phrase on the status line; HTTP/2 has none to hand on.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // No POSTREDIR bits: a 301, 302 or 303 after a POST continues as a GET without the body,
    // which is what the portal's login redirect expects.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, 0L);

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
    if (request.follow_redirects && !request.origin_headers.empty())
        return send_hop_by_hop(request, timeouts);
    return perform(request, timeouts);
}

HttpResponse HttpClient::send_hop_by_hop(const HttpRequest& request, const HttpTimeouts& timeouts) {
    const std::string origin = origin_of(request.url);
    const bool from_https = scheme_of(request.url) == "https";
    HttpRequest hop = request;
    hop.follow_redirects = false;
    for (long redirects = 0;; ++redirects) {
        try {
            return perform(hop, timeouts);
        } catch (const HttpError& error) {
            if (!is_redirect_status(error.status()) || impl_->redirect_url.empty()) throw;
            if (redirects >= kMaxRedirects) {
                throw HttpTransportError("Number of redirects hit maximum amount: more than " +
                                         std::to_string(kMaxRedirects) + " from " + request.url);
            }
            const std::string next = impl_->redirect_url;
            const std::string scheme = scheme_of(next);
            if (scheme != "https" && (from_https || scheme != "http")) {
                throw HttpTransportError("Redirect to " + next + " refused: only " +
                                         std::string(from_https ? "https" : "http and https") +
                                         " may follow " + request.url);
            }
            // Once the answer has left for another server, the origin's credentials stay behind
            // for the rest of the chain.
            if (origin.empty() || origin_of(next) != origin) hop.origin_headers.clear();
            if (hop.method == "POST" && error.status() <= 303) {
                hop.method = "GET";
                hop.body.reset();
                hop.body_source.reset();
            } else if (hop.body_source) {
                throw HttpTransportError("Redirect to " + next + " refused: the body of " + request.url +
                                         " was read while it was sent and is not sent twice");
            }
            hop.url = next;
        }
    }
}

HttpResponse HttpClient::perform(const HttpRequest& request, const HttpTimeouts& timeouts) {
    Impl& st = *impl_;
    CURL* h = st.easy.get();
    CURLM* multi = st.multi.get();
    std::vector<HttpHeader> all_headers = request.headers;
    all_headers.insert(all_headers.end(), request.origin_headers.begin(), request.origin_headers.end());
    Slist header_list = build_header_list(all_headers);

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // An announced length above the limit is refused before the body starts.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    // An https start never follows a redirect down to plain http, where the credential headers
    // would travel in clear.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                     scheme_of(request.url) == "https" ? "https" : "http,https");

    // The method options are set afresh at each send, since the handle is reused.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    const std::string& method = request.method;
    const bool has_body = request.body.has_value() || request.body_source.has_value() || method == "POST";
    st.source = nullptr;
    if (method == "HEAD" && !request.body && !request.body_source) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.body_source) {
        st.source = &*request.body_source;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_source->size));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &st);
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (has_body) {
        // CURLOPT_POST (not a custom "POST") is what lets curl turn the request into a GET on
        // a 301/302/303.
        static const std::string kEmpty;
        const std::string& data = request.body ? *request.body : kEmpty;
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, data.data());
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    st.body.clear();
    st.reason.clear();
    st.response_headers.clear();
    st.errbuf[0] = '\0';
    st.any_data = false;
    st.last_activity = SteadyClock::now();
    st.max_body = request.max_body_bytes;
    st.body_too_large = false;
    st.redirect_url.clear();

    // Our own loop instead of curl_easy_perform: it lets every wait for data be bounded on its
    // own (a slow but moving download is fine, a silent server is not), which curl's
    // whole-transfer time-out cannot express.
    CURLMcode mc = curl_multi_add_handle(multi, h);
    if (mc != CURLM_OK) {
        throw HttpTransportError(std::string("curl: ") + curl_multi_strerror(mc));
    }
    bool timed_out = false;
    curl_off_t uploaded = 0;
    int running = 1;
    while (true) {
        mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK || running == 0) break;
        curl_off_t now_uploaded = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &now_uploaded);
        if (now_uploaded != uploaded) {
            uploaded = now_uploaded;
            st.touch();
        }
        // Until the first byte arrives the connect allowance may be the longer one.
        const auto limit = st.any_data ? timeouts.wait : std::max(timeouts.wait, timeouts.connect);
        if (SteadyClock::now() - st.last_activity > limit) {
            timed_out = true;
            break;
        }
        mc = curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr);
        if (mc != CURLM_OK) break;
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }
    // Removing an unfinished transfer closes its connection; a finished one stays in the
    // multi handle's cache for the next send.
    curl_multi_remove_handle(multi, h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void*>(nullptr));
    st.source = nullptr;

    if (timed_out) {
        throw HttpTransportError("Timeout was reached: no data from " + request.url + " for " +
                                 std::to_string(timeouts.wait.count()) + " ms");
    }
    if (mc != CURLM_OK) {
        throw HttpTransportError(std::string("curl: ") + curl_multi_strerror(mc));
    }
    if (st.body_too_large || result == CURLE_FILESIZE_EXCEEDED) {
        throw HttpTransportError("Answer from " + request.url + " is larger than " +
                                 std::to_string(request.max_body_bytes) + " bytes");
    }
    if (result != CURLE_OK) {
        std::string text = curl_easy_strerror(result);
        if (st.errbuf[0] != '\0') text += std::string(": ") + trim_crlf_space(st.errbuf);
        throw HttpTransportError(text);
    }

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    const char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    response.final_url = effective ? effective : request.url;
    const char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    st.redirect_url = redirect ? redirect : "";
    response.reason = std::move(st.reason);
    response.body = std::move(st.body);
    response.headers = std::move(st.response_headers);

    if (response.status < 200 || response.status > 299) {
        throw HttpError(response.status, std::move(response.reason), std::move(response.body),
                        std::move(response.final_url));
    }
    return response;
}

}  // namespace orvanta
