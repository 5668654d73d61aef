#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvanta {

struct SentDocument;

// A failure of the sync state database (open, create, look-up, record, commit). It is not an
// answer: "no row" is an empty optional, never this. It keeps SQLite's own codes, so a caller can
// tell a full disk (SQLITE_FULL) from a damaged file (SQLITE_CORRUPT, SQLITE_NOTADB) or a lock.
class SyncStateError : public std::runtime_error {
public:
    SyncStateError(const std::string& what, int code, int extended_code)
        : std::runtime_error(what), code_(code), extended_code_(extended_code) {}

    // sqlite3_errcode and sqlite3_extended_errcode at the failure.
    int code() const { return code_; }
    int extended_code() const { return extended_code_; }

private:
    int code_;
    int extended_code_;
};

// The sync state: one row per path whose last upload was accepted, with the modification time
// the file had then. The table layout is fixed because databases of earlier installations are
// opened and used as they are.
//
// Look-ups run inside one read transaction, opened by the first look-up and kept across the
// following ones: an autocommit SELECT takes and drops the file locks every time, which costs
// several times the walk itself on a large tree. The read transaction ends before an upload
// leaves (end_reads), so no lock is held while we wait on the network, and each record is its
// own write transaction: exactly one durable commit per accepted file.
//
// Journal: a connection that only reads keeps the file's rollback journal. Before its first
// write it moves the file to the write-ahead log with full syncs, where a commit costs one
// forced sync (the log's) instead of the rollback journal's four or five; and when it closes it
// folds the log back into the file and returns the file to a rollback journal, so the file at
// rest is complete on its own and any SQLite 3 opens it without the log beside it. Where the
// log cannot work (a network folder, a folder that takes no new files, a file layer without
// shared memory) the rollback journal stays and wal_refusal() says why.
//
// One connection belongs to one thread.
// The name of the first of SQLite's side files beside the database (its journal, its log and
// the log's index) that is a link or someone else's file, or nullopt. SQLite opens those by name
// and follows whatever stands there, so the journal's bytes would land in the file a link names.
std::optional<std::string> foreign_side_file(const std::string& file_utf8);

class SyncState {
public:
    // Opens the database at `file_utf8` (created when absent), sets the 5 s busy timeout,
    // creates the table when absent and commits. Throws SyncStateError.
    explicit SyncState(const std::string& file_utf8);
    ~SyncState();

    SyncState(SyncState&&) noexcept;
    SyncState& operator=(SyncState&&) noexcept;
    SyncState(const SyncState&) = delete;
    SyncState& operator=(const SyncState&) = delete;

    // The stored modification time of a path, or nothing when the path has no row. A row whose
    // time is NULL reads as NaN, which equals no time. Throws SyncStateError.
    std::optional<double> lookup(std::string_view caminho);

    // The stored times of the paths of one folder's files, in the order given: the same
    // answers as lookup() for each, found together. Sorted by byte value they are neighbours in
    // the path index, so one pass along it answers them all (a large folder costs a fraction of
    // a look-up per file); few or scattered paths are looked up one by one. Throws
    // SyncStateError.
    std::vector<std::optional<double>> lookup_all(std::span<const std::string> caminhos);

    // Ends the read transaction of the look-ups, if one is open. Throws SyncStateError.
    void end_reads();

    // Records (or replaces) the row of a path and commits at once. Throws SyncStateError.
    void record(std::string_view caminho, double ultima_modificacao);

    // The same, together with what the document sent from the path is (its row in
    // documentos_enviados, replaced as a whole): both rows in one transaction, so an accepted
    // upload still costs exactly one durable commit. Throws SyncStateError.
    void record(std::string_view caminho, double ultima_modificacao, const SentDocument& documento);

    // A path sent before documentos_enviados existed: its row in the first table only.
    struct UndescribedPath {
        std::string caminho;
        double ultima_modificacao = 0;  // NaN when the row holds none
        std::string sincronizado_em;    // as the row holds it; empty when NULL
    };

    // How many paths have no row in documentos_enviados yet. Throws SyncStateError.
    std::size_t count_undescribed();

    // Up to `limit` of them, in byte order of the path, after `after` (from the first when
    // empty). Throws SyncStateError.
    std::vector<UndescribedPath> undescribed_after(std::string_view after, std::size_t limit);

    // Puts in the rows of documentos_enviados that are still missing, in one transaction; a
    // path that got its row meanwhile (an upload) keeps it. Throws SyncStateError.
    void fill_in(std::span<const SentDocument> documentos);

    // Makes documentos_enviados (and its index) when absent, so a reader finds it, empty at
    // worst. Throws SyncStateError.
    void ensure_documents_table();

    // The open connection, for readers of the tables (the month report). It stays this
    // object's: the caller finalizes its statements before this object goes.
    sqlite3* connection() const { return db_.get(); }

    // Proves that the database can take a write now (a full disk, a read-only file or a lock
    // that does not go away would fail it) by committing a write that leaves every row as it
    // was. A scan asks this before its first upload, so that a file the service accepts is not
    // left unrecorded and sent again at every scan. Throws SyncStateError.
    void check_writable();

    // True while this connection commits through the write-ahead log.
    bool uses_wal() const { return wal_; }

    // Why the write-ahead log could not be used for this connection's writes (empty when it
    // was, or when nothing was written yet).
    const std::string& wal_refusal() const { return wal_refusal_; }

private:
    struct DbClose {
        void operator()(sqlite3* db) const noexcept;
    };
    struct StmtFinalize {
        void operator()(sqlite3_stmt* stmt) const noexcept;
    };
    using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

    void exec(const char* sql, const char* what);
    bool try_exec(const char* sql);
    std::string pragma_text(const char* sql);
    void open_connection();
    void use_rollback_journal();
    void fold_log_alone();
    void prepare_writes();
    std::string why_no_wal();
    void close_connection() noexcept;
    void step_record(std::string_view caminho, double ultima_modificacao);
    void run_in_transaction(const char* what, const std::function<void()>& body);
    Stmt prepare(const char* sql);
    [[noreturn]] void fail(const std::string& what) const;

    // Declared before the statements so they are finalized before the connection closes.
    std::unique_ptr<sqlite3, DbClose> db_;
    Stmt lookup_;
    Stmt record_;
    Stmt probe_insert_;
    Stmt probe_delete_;
    Stmt replace_document_;
    Stmt keep_document_;
    std::string file_;
    bool in_read_ = false;
    bool wal_ = false;
    bool writes_prepared_ = false;
    // documentos_enviados is made when first written or read, never at open: a scan that only
    // reads leaves the file as it found it (a damaged one included).
    bool documents_ready_ = false;
    std::string wal_refusal_;
};

}  // namespace orvanta
