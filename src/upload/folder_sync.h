#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "config/config_store.h"
#include "core/operation_result.h"
#include "server/http_client.h"
#include "state/sync_state.h"

namespace orvanta {

struct AgentContext;
struct InspectedDocument;
struct XmlInfo;
class InputFile;

// The sync state database the saved `db_file` names (the usual name when it names none).
std::string sync_state_file_name(const ConfigStore& config);

// The folder synchronisation: walks the watch folder, uploads every XML file that is new or
// changed since its last accepted upload, remembers it in the sync state and counts it.
class FolderSync {
public:
    // 30 s on connecting and on every wait for the service; tests pass short ones.
    static constexpr HttpTimeouts kUploadTimeouts{std::chrono::seconds(30), std::chrono::seconds(30)};
    // Files up to this size are read whole once, inspected and sent from memory; most fiscal
    // documents are a few kilobytes. Larger ones are read in pieces and never held whole.
    static constexpr std::size_t kHeldWholeBytes = 64 * 1024;

    explicit FolderSync(AgentContext& ctx, HttpTimeouts timeouts = kUploadTimeouts);

    // Opens the sync state database named by the saved `db_file`, creating file and table when
    // absent; the first time, checks it for damage first (see check_sync_state_file). Throws
    // SyncStateError.
    SyncState init_db();

    // One full scan: `done` the files sent, `failed` those that failed plus one when the scan
    // could not go on, `completed` when it ran to its closing line. A missing watch folder or a
    // database failure ends it with one line that names it (instead of the closing line); before
    // its first upload the scan makes sure the database can take a write, so nothing is sent that
    // could not be recorded. Scans and passes never run beside each other: the runtime runs them
    // one at a time. A stop asked for through `stop` ends the scan between two files with one line
    // (`stopped`): every file sent by then has its row and its count.
    OperationResult do_sync(std::stop_token stop = {});

    // A pass over files the folder watcher saw change, each named by its path text as the scan
    // builds it: for each, the scan's decision (the recorded row, then inspection, upload,
    // record and count) with the scan's lines. A file gone or whose time cannot be read is
    // passed over without a word. When it tried at least one upload it ends with
    // "Envio imediato: {n} enviado(s)"; a database failure ends it with one line. A stop ends it
    // between two files.
    OperationResult sync_changed_files(std::span<const std::string> caminhos, std::stop_token stop = {});

    // Inspects and uploads one file over a connection of its own; true when the service
    // accepted it. Logs its own lines and never throws.
    bool upload_file(const std::string& file_path);

private:
    // One scan's or pass's database connection and service connection: later uploads skip the
    // connect (and TLS handshake), and the database is proven writable once, before the first.
    struct Session {
        Session(SyncState opened, std::stop_token stop_token)
            : db(std::move(opened)), stop(std::move(stop_token)) {}
        SyncState db;
        std::unique_ptr<HttpClient> client;
        std::stop_token stop;  // abandons an upload under way (StopRequested): it is not recorded
        bool write_checked = false;
    };

    // The decision for one file whose time was read as `mtime` and whose row holds `stored`:
    // unchanged files are left alone, others inspected, uploaded, recorded and counted.
    // Throws SyncStateError.
    ItemOutcome send_if_changed(Session& session, const std::string& caminho, double mtime,
                                const std::optional<double>& stored);

    // `inspected`, when given, receives what the inspection found once the service accepted it.
    // A stop through `stop` abandons the upload under way and leaves (StopRequested).
    ItemOutcome upload_file(const std::string& file_path, std::unique_ptr<HttpClient>& client,
                            InspectedDocument* inspected, const std::stop_token& stop);
    // `held`, when given, is the whole file as inspected, sent as it is; otherwise the body is
    // read from `file` as it goes out.
    bool send_upload(const std::string& arquivo, const std::string& file_path, InputFile& file,
                     const std::string* held, std::optional<std::uint64_t> inspected_size,
                     const XmlInfo& info, std::unique_ptr<HttpClient>& client, const std::stop_token& stop);

    AgentContext& ctx_;
    HttpTimeouts timeouts_;
    // Touched by one scan or pass at a time (the runtime's exclusion of uploads).
    bool wal_refusal_logged_ = false;  // the slower journal is reported once, not at every scan
    std::string checked_db_;           // the database file checked for damage, once per process
};

}  // namespace orvanta
