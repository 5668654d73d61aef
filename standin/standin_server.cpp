/*
 * Runs the test server and decides, request by request, whether the normal handler or an injected
 * fault answers. prepare() builds the HTTP or TLS server and its routes, start() binds it and runs
 * the accept loop on a thread, and stop() wakes waiting faults before joining that thread. Over
 * plain HTTP a relay holds the public port and supplies the headers as sent; over TLS they come
 * from httplib's parsed copy. Every routed request passes through intercept(), which records it
 * and picks the first matching fault. mutex_ guards records, faults and served data, while
 * stop_mutex_ guards only the stopping flag.
 */
#include "standin_server.h"

#include <httplib.h>
#if ORVANTA_STANDIN_TLS
#include <openssl/pem.h>
#endif

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "text_util.h"

namespace orvanta::standin {

namespace {

// Where the pre-routing step parks a multipart Content-Type (see install_routes).
constexpr const char* kParkedContentType = "X-Standin-Parked-Content-Type";

bool path_matches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') {
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == path;
}

// Makes a C release function part of the deleter's type, so the unique_ptr needs no stored
// function pointer and frees the OpenSSL object on every exit, including the throw below.
template <auto Fn>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Fn(p);
    }
};

std::unique_ptr<httplib::Server> make_tls_server([[maybe_unused]] const TlsIdentity& identity) {
#if ORVANTA_STANDIN_TLS
    // The memory BIO reads the PEM text in place without copying it, so `identity` must outlive
    // these objects, as it does within this call.
    std::unique_ptr<BIO, Deleter<BIO_free_all>> cert_bio(
        BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size())));
    std::unique_ptr<BIO, Deleter<BIO_free_all>> key_bio(
        BIO_new_mem_buf(identity.private_key_pem.data(), static_cast<int>(identity.private_key_pem.size())));
    std::unique_ptr<X509, Deleter<X509_free>> cert(
        PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(
        PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!cert || !key) throw std::runtime_error("stand-in: unreadable TLS identity");
    // The server context takes its own references; ours are released on return.
    return std::make_unique<httplib::SSLServer>(cert.get(), key.get());
#else
    throw std::runtime_error("stand-in built without TLS");
#endif
}

}  // namespace

// One slot per thread, overwritten by intercept() at the start of each request. The reference is
// meaningful only while that request is being handled on the same thread.
ReceivedRequest& current_request() {
    thread_local ReceivedRequest request;
    return request;
}

// Ignores case in names and returns the first match. An absent header gives nullopt while an empty
// one gives an empty string, a difference header_user relies on to tell missing credentials from
// wrong ones.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

Fault Fault::respond(int status, std::string body, std::string content_type) {
    Fault f;
    f.kind = Kind::Respond;
    f.status = status;
    f.body = std::move(body);
    f.content_type = std::move(content_type);
    return f;
}

Fault Fault::not_json(int status) {
    return respond(status, "<html><body><h1>Servico em manutencao</h1></body></html>", "text/html");
}

Fault Fault::not_utf8(int status) {
    // Valid JSON shape, but the text holds ISO-8859-1 bytes (0xE7 0xE3) no UTF-8 decoder takes.
    return respond(status, std::string("{\"error\": \"autoriza\xE7\xE3o\"}"), "application/json");
}

// The only fault that still lets the real handler answer: intercept() waits and then returns
// false.
Fault Fault::delay_by(std::chrono::milliseconds delay) {
    Fault f;
    f.kind = Kind::Delay;
    f.delay = delay;
    return f;
}

// `redirects` counts every redirect the client sees, including the first; 1 or less goes straight
// to the target.
Fault Fault::redirect_chain(int redirects, std::string target, int status) {
    Fault f;
    f.kind = Kind::Redirect;
    f.status = status;
    f.redirects = redirects;
    f.redirect_target = std::move(target);
    return f;
}

Fault Fault::drop(std::string first_bytes) {
    Fault f;
    f.kind = Kind::Drop;
    f.status = 200;
    f.body = std::move(first_bytes);
    return f;
}

// A drop with a chosen Content-Length and no body bytes. A length of 0 counts as not set, and
// intercept() then announces its default of 1024.
Fault Fault::announce(std::uint64_t length) {
    Fault f = drop();
    f.announced = length;
    return f;
}

Fault Fault::cut_body(int status, std::string first_bytes) {
    Fault f = drop(std::move(first_bytes));
    f.status = status;
    return f;
}

Fault Fault::endless_body(int status) {
    Fault f;
    f.kind = Kind::Endless;
    f.status = status;
    return f;
}

Fault Fault::trickle(std::chrono::milliseconds every) {
    Fault f;
    f.kind = Kind::Trickle;
    f.status = 200;
    f.delay = every;
    return f;
}

// The answer carries no length, so the client cannot tell from the framing that the body is
// incomplete, unlike with drop().
Fault Fault::close_early(std::string first_bytes) {
    Fault f;
    f.kind = Kind::CloseEarly;
    f.status = 200;
    f.body = std::move(first_bytes);
    return f;
}

Fault Fault::trickle_body(std::string body, int bytes_per_second) {
    Fault f;
    f.kind = Kind::TrickleBody;
    f.status = 200;
    f.body = std::move(body);
    // intercept() divides 1000 by this rate, so zero and negative values are raised to 1.
    f.bytes_per_second = std::max(bytes_per_second, 1);
    return f;
}

// Reduces text to one path component by replacing each byte outside letters, digits, '.', '_' and
// '-' with '_'. "../a b.xml" becomes ".._a_b.xml", a plain file name.
std::string safe_component(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(std::isalnum(b) || c == '.' || c == '_' || c == '-' ? c : '_');
    }
    // Catches the names that survive the loop but are not file names: "." and "..", and also the
    // empty string, for which the search finds nothing either.
    if (out.find_first_not_of('.') == std::string::npos) return "_";
    return out;
}

StandinServer::StandinServer(StandinData data, StandinOptions options)
    : options_(std::move(options)), data_(std::move(data)) {}

StandinServer::~StandinServer() {
    stop();
}

// Usable only after start() has set port_. Over plain HTTP that is the relay's port, so clients
// using this address pass through the recording.
std::string StandinServer::base_url() const {
    return std::string(options_.tls ? "https://" : "http://") + options_.host + ":" + std::to_string(port_);
}

// Does nothing once a server exists, so the routes are registered only once.
void StandinServer::prepare() {
    if (server_) return;
    server_ = options_.tls ? make_tls_server(*options_.tls) : std::make_unique<httplib::Server>();
    if (!server_->is_valid()) throw std::runtime_error("stand-in: server setup failed");
    install_routes();
}

int StandinServer::start(int port) {
    prepare();
    if (options_.tls) {
        // bind_to_port reports only success or failure, so its result is turned into the port or
        // -1, the form bind_to_any_port returns; one check below then covers both.
        port_ = port == 0 ? server_->bind_to_any_port(options_.host)
                          : (server_->bind_to_port(options_.host, port) ? port : -1);
    } else {
        // The HTTP server takes a private port; the relay owns the public one.
        const int backend = server_->bind_to_any_port(options_.host);
        if (backend <= 0) throw std::runtime_error("stand-in: cannot bind " + options_.host);
        relay_ = std::make_unique<RecordingRelay>(options_.host, backend);
        port_ = relay_->start(port);
    }
    if (port_ <= 0) throw std::runtime_error("stand-in: cannot bind " + options_.host);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already accepting; one called earlier would be lost
    // and the accept loop would run on forever. So start() returns once the loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void StandinServer::stop() {
    {
        std::lock_guard lock(stop_mutex_);
        // Set under the lock so that a waiter cannot miss the change between testing the flag and
        // going to sleep.
        stopping_ = true;
    }
    stop_cv_.notify_all();
    // Closing the relay first also ends the server's idle keep-alive connections at once.
    if (relay_) relay_->stop();
    if (server_) server_->stop();
    // The accept loop waits for its workers before it returns, so faults still sleeping must be
    // woken first or this join would last as long as they do. An unstarted or already joined
    // thread is skipped, which lets the destructor call stop() again.
    if (thread_.joinable()) thread_.join();
}

// Returns early once stop() has begun, without telling the caller which happened; the trickling
// faults therefore check stopping_ themselves afterwards.
void StandinServer::wait_interruptibly(std::chrono::milliseconds delay) {
    std::unique_lock lock(stop_mutex_);
    stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

std::vector<ReceivedRequest> StandinServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Compares the whole path without its query string; the '*' patterns of inject() do not work here.
std::vector<ReceivedRequest> StandinServer::requests_to(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<ReceivedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void StandinServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Faults are tried in the order they were added, so an earlier broad pattern hides a later narrow
// one. An empty method matches every method.
void StandinServer::inject(std::string path, Fault fault, std::string method) {
    std::lock_guard lock(mutex_);
    faults_.push_back({std::move(path), std::move(method), std::move(fault)});
}

// The relay exists only after start() over plain HTTP, so a call before that throws as well.
// clear_faults() does not undo this setting.
void StandinServer::lose_answers(std::string path, int count) {
    if (!relay_) throw std::logic_error("stand-in: answers can only be lost over plain HTTP");
    relay_->lose_answers(std::move(path), count);
}

void StandinServer::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<StoredUpload> StandinServer::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

std::vector<std::string> StandinServer::confirmed_ctes() const {
    std::lock_guard lock(mutex_);
    return confirmed_;
}

// Records the request, then applies the first fault that matches. True means the response is
// prepared and the handler must not run.
bool StandinServer::intercept(const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.peer_port = req.remote_port;
    if (const auto q = req.target.find('?'); q != std::string::npos) record.query = req.target.substr(q + 1);
    if (auto raw = relay_ ? relay_->take(req.remote_port) : std::nullopt) {
        record.headers = std::move(*raw);
    } else {
        const bool parked = req.has_header(kParkedContentType);
        for (const auto& [name, value] : req.headers) {
            // httplib files the peer's addresses among the headers; they were never on the wire.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            // The parked header holds the type the client sent, so the substitute Content-Type is
            // left out and the parked one recorded under its real name.
            if (parked && iequals(name, "Content-Type")) continue;
            record.headers.emplace_back(iequals(name, kParkedContentType) ? "Content-Type" : name, value);
        }
        // Gives the fallback list a fixed order by name; the stable sort keeps repeated headers in
        // the order httplib lists them.
        std::stable_sort(record.headers.begin(), record.headers.end(),
                         [](const auto& a, const auto& b) { return iless(a.first, b.first); });
    }
    record.body = req.body;
    // Copied before the record is moved into requests_ below, because header_user reads the
    // credentials from this slot.
    current_request() = record;

    std::optional<Fault> fault;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(record));
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (!it->method.empty() && it->method != req.method) continue;
            if (!path_matches(it->path, req.path)) continue;
            // The search starts at the '?', so text in the path cannot match. Without a query it
            // starts at the end and finds nothing.
            if (!it->fault.query_has.empty() &&
                req.target.find(it->fault.query_has, std::min(req.target.find('?'), req.target.size())) ==
                    std::string::npos)
                continue;
            // The fault is copied so it can be applied after the lock is released; a long delay
            // then does not hold up other requests.
            fault = it->fault;
            // A fault with times = 2 is used twice and then erased; one with 0 stays until
            // clear_faults(). Erasing invalidates the iterator, so the loop must end here.
            if (it->fault.times > 0 && --it->fault.times == 0) faults_.erase(it);
            break;
        }
    }
    if (!fault) return false;

    switch (fault->kind) {
        case Fault::Kind::Respond:
            res.status = fault->status;
            res.set_content(fault->body, fault->content_type);
            return true;
        case Fault::Kind::Delay:
            wait_interruptibly(fault->delay);
            return false;
        case Fault::Kind::Redirect: {
            const std::string next = fault->redirects <= 1
                                         ? fault->redirect_target
                                         : "/__standin/hop/" + std::to_string(fault->redirects - 1) +
                                               "?status=" + std::to_string(fault->status) + "&to=" +
                                               httplib::detail::encode_query_param(fault->redirect_target);
            res.set_redirect(next, fault->status);
            return true;
        }
        case Fault::Kind::Drop: {
            // A body is announced and never finished: the client sees the connection go away,
            // after the first bytes when the fault carries some.
            res.status = fault->status;
            const std::string first = fault->body;
            // Without an explicit length the announcement exceeds what is sent: 10 first bytes
            // announce 1034, so the client is left waiting for 1024 more.
            const std::uint64_t length = fault->announced > 0 ? fault->announced : first.size() + 1024;
            res.set_content_provider(static_cast<size_t>(length), "application/json",
                                     [first](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends the bytes; the next arrives with a
                                         // later offset and returns false, which makes httplib
                                         // abandon the response.
                                         if (offset == 0 && !first.empty())
                                             return sink.write(first.data(), first.size());
                                         return false;
                                     });
            return true;
        }
        case Fault::Kind::Endless:
            res.status = fault->status;
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                // JSON allows spaces before a value, so a parser finds no error to stop on and
                // only the client's own size or time limit ends the read.
                static const std::string chunk(64 * 1024, ' ');
                // Ends only when the client goes away (or the server stops).
                return sink.write(chunk.data(), chunk.size());
            });
            return true;
        case Fault::Kind::Trickle:
            res.status = fault->status;
            res.set_chunked_content_provider("application/xml",
                                             [this, every = fault->delay](size_t, httplib::DataSink& sink) {
                                                 wait_interruptibly(every);
                                                 {
                                                     std::lock_guard lock(stop_mutex_);
                                                     if (stopping_) return false;
                                                 }
                                                 return sink.write("<", 1);
                                             });
            return true;
        case Fault::Kind::CloseEarly: {
            // No length and no chunks: the body is whatever comes before the connection closes.
            res.status = fault->status;
            res.set_header("Connection", "close");
            res.set_content_provider("application/xml",
                                     [first = fault->body](size_t, httplib::DataSink& sink) {
                                         if (!first.empty() && !sink.write(first.data(), first.size()))
                                             return false;
                                         // done() marks a normal end after a single call; without
                                         // it httplib would ask for more and send the bytes again.
                                         sink.done();
                                         return true;
                                     });
            return true;
        }
        case Fault::Kind::TrickleBody: {
            res.status = fault->status;
            const int rate = fault->bytes_per_second;
            // Below 10 bytes per second, single bytes are sent further apart: a rate of 4 sends
            // one every 250 ms. From 10 up, a tenth of the rate goes out every 100 ms, rounded
            // down, so 55 sends 5 bytes each time, about 50 per second.
            const auto every =
                rate < 10 ? std::chrono::milliseconds(1000 / rate) : std::chrono::milliseconds(100);
            const std::size_t piece = rate < 10 ? 1 : static_cast<std::size_t>(rate / 10);
            res.set_content_provider(
                fault->body.size(), "application/xml",
                [this, body = fault->body, every, piece](size_t offset, size_t, httplib::DataSink& sink) {
                    wait_interruptibly(every);
                    {
                        std::lock_guard lock(stop_mutex_);
                        if (stopping_) return false;
                    }
                    // The last piece is cut to what remains so the total equals the announced
                    // length: 12 bytes in pieces of 5 go out as 5, 5 and 2.
                    const std::size_t count = std::min(piece, body.size() - offset);
                    return sink.write(body.data() + offset, count);
                });
            return true;
        }
    }
    return false;
}

}  // namespace orvanta::standin
