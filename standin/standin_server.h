#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recording_relay.h"
#include "standin_data.h"
#include "tls_identity.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvanta::standin {

// One request as it reached the stand-in. Header values are the bytes received (the agent sends
// ISO-8859-1); the body is the raw body, multipart bodies included.
struct ReceivedRequest {
    std::string method;
    std::string path;   // without the query, percent-decoded
    std::string query;  // raw text after "?", empty when none
    // In wire order, values as sent (surrounding blanks aside), empty ones included. Over TLS
    // they come from the HTTP library instead: sorted by name, percent-decoded, empty ones lost.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The client's port: requests that came over one kept connection share it.
    int peer_port = 0;

    // First value of a header, matched without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// The request being handled on this thread, as recorded (for the handlers' own checks).
ReceivedRequest& current_request();

// A file accepted by the upload endpoint.
struct StoredUpload {
    std::string user;  // UTF-8
    std::string cnpj, tipo, ano, mes;
    std::string filename;
    std::string content;
    std::optional<std::filesystem::path> stored_at;  // when an upload folder is set
};

// What a fault does to a matching request.
struct Fault {
    enum class Kind { Respond, Delay, Redirect, Drop, Endless, Trickle, CloseEarly, TrickleBody };
    Kind kind = Kind::Respond;
    int status = 500;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    int redirects = 0;
    std::string redirect_target;
    int bytes_per_second = 0;
    std::uint64_t announced = 0;  // Drop: the body's announced length; 0: the first bytes and 1 KB
    int times = -1;               // how many matching requests it applies to; -1 until cleared
    std::string query_has;        // when set, only requests whose raw query contains this text

    // Answers with this status and body instead of the endpoint.
    static Fault respond(int status, std::string body, std::string content_type = "application/json");
    static Fault not_json(int status = 200);  // an HTML page
    static Fault not_utf8(int status = 200);  // JSON-looking bytes that are not UTF-8
    // Waits before answering normally (the wait ends early when the server stops).
    static Fault delay_by(std::chrono::milliseconds delay);
    // `redirects` redirect answers in a row, the last pointing at `target` (a path or URL).
    static Fault redirect_chain(int redirects, std::string target, int status = 302);
    // Sends the status line and headers announcing a body, then closes the connection, after
    // sending `first_bytes` of the body when given (a transfer cut off half-way).
    static Fault drop(std::string first_bytes = {});
    // The same announcing a body of `length` bytes (Content-Length) and sending none of it: a
    // client that checks the announced size refuses the answer before any of it arrives.
    static Fault announce(std::uint64_t length);
    // The same with another status than 200: an error answer whose body breaks off.
    static Fault cut_body(int status, std::string first_bytes);
    // Answers with this status and a body that never ends (chunked, until the client leaves).
    static Fault endless_body(int status = 200);
    // Answers 200 with a body that never ends and comes one byte every `every` (a server that
    // keeps each wait short but never finishes).
    static Fault trickle(std::chrono::milliseconds every);
    // Answers 200 with `first_bytes` and no Content-Length, then closes the connection normally:
    // to the client, a body that ended (a document cut short without an error).
    static Fault close_early(std::string first_bytes);
    // Answers 200 with `body` announced by its Content-Length and sent at about `bytes_per_second`
    // (in pieces every tenth of a second, a byte at a time below ten a second).
    static Fault trickle_body(std::string body, int bytes_per_second);

    Fault& only(int count) {
        times = count;
        return *this;
    }
    // Limits the fault to requests whose query contains `text` (say "page=3").
    Fault& when_query_has(std::string text) {
        query_has = std::move(text);
        return *this;
    }
};

struct StandinOptions {
    std::string host = "127.0.0.1";
    // Uploaded files are written under this folder as <cnpj>/<tipo>/<ano>/<mes>/<file>.
    std::optional<std::filesystem::path> upload_dir;
    // Serve HTTPS with this identity instead of plain HTTP.
    std::optional<TlsIdentity> tls;
    // Idle keep-alive connections are closed after this long; short, so stop() is quick.
    int keep_alive_seconds = 1;
};

// The local stand-in for the Orvanta service: every endpoint the agent uses, served from
// in-memory state, with a record of what it received and faults a test can inject per path.
class StandinServer {
public:
    explicit StandinServer(StandinData data, StandinOptions options = {});
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Binds (port 0: any free port), serves on a background thread and returns the port.
    int start(int port = 0);
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS); append a path to address an endpoint.
    std::string base_url() const;
    std::string upload_url() const { return base_url() + "/api/upload-xml"; }

    std::vector<ReceivedRequest> requests() const;
    std::vector<ReceivedRequest> requests_to(std::string_view path) const;
    void clear_requests();

    // A fault for requests whose path equals `path`, or starts with it when it ends in "*".
    // An empty method matches every method. The first matching fault applies.
    void inject(std::string path, Fault fault, std::string method = "");
    // The next `count` requests to `path` are handled as usual, but their answers never reach
    // the client: its connection closes instead, as one that dies on the way back. Plain HTTP
    // only (the relay in front of the server does it).
    void lose_answers(std::string path, int count);
    void clear_faults();

    std::vector<StoredUpload> uploads() const;
    std::vector<std::string> confirmed_ctes() const;
    // Changes the served state under the server's lock.
    template <typename Fn>
    void update_data(Fn&& fn) {
        std::lock_guard lock(mutex_);
        fn(data_);
    }

private:
    struct FaultEntry {
        std::string path;
        std::string method;
        Fault fault;
    };

    void prepare();
    void install_routes();
    // Records the request and applies a fault; true when the fault already answered.
    bool intercept(const httplib::Request& req, httplib::Response& res);
    void wait_interruptibly(std::chrono::milliseconds delay);

    // Authentication. Each returns the UTF-8 user name, or empty after writing the refusal.
    std::string header_user(const httplib::Request& req, httplib::Response& res);
    std::string session_user(const httplib::Request& req, httplib::Response& res);

    void handle_login(const httplib::Request& req, httplib::Response& res);
    void handle_upload(const httplib::Request& req, httplib::Response& res);
    void handle_documentos(const httplib::Request& req, httplib::Response& res);
    void handle_confirmar(const httplib::Request& req, httplib::Response& res);

    StandinOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<RecordingRelay> relay_;  // in front of plain HTTP only
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    StandinData data_;
    std::map<std::string, std::string> sessions_;  // token -> user
    std::vector<ReceivedRequest> requests_;
    std::vector<FaultEntry> faults_;
    std::vector<StoredUpload> uploads_;
    std::vector<std::string> confirmed_;

    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
};

// One path component made safe for the upload folder: anything but letters, digits, ".", "_"
// and "-" becomes "_", and names made only of dots become "_".
std::string safe_component(std::string_view text);

}  // namespace orvanta::standin
