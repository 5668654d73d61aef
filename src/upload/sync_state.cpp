#include "upload/sync_state.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace orvanta {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS arquivos_sincronizados ("
    "caminho TEXT PRIMARY KEY, "
    "ultima_modificacao REAL, "
    "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";
constexpr const char* kLookup = "SELECT ultima_modificacao FROM arquivos_sincronizados WHERE caminho = ?";
constexpr const char* kRecord =
    "INSERT OR REPLACE INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES (?, ?)";

// The write check puts in and takes out a row under a key no scan can build (a path holds no
// NUL), so it never touches a real row.
constexpr const char* kProbeInsert =
    "INSERT INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES (?, NULL)";
constexpr const char* kProbeDelete = "DELETE FROM arquivos_sincronizados WHERE caminho = ?";
constexpr std::string_view kProbeKey{"\0orvanta-write-check", 20};

constexpr int kBusyTimeoutMs = 5000;

// Leaves a statement ready for its next use however the step ended, so the read transaction
// and the bound text never outlive the call.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~StatementUse() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* stmt_;
};

}  // namespace

void SyncState::DbClose::operator()(sqlite3* db) const noexcept {
    // close_v2 never fails for a busy connection: it closes once the last statement is gone.
    sqlite3_close_v2(db);
}

void SyncState::StmtFinalize::operator()(sqlite3_stmt* stmt) const noexcept {
    sqlite3_finalize(stmt);
}

SyncState::SyncState(const std::string& file_utf8) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file_utf8.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);  // also on failure: sqlite hands back a handle that must be closed
    if (rc != SQLITE_OK) fail("abertura");
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    exec(kCreateTable, "criacao da tabela");
    lookup_ = prepare(kLookup);
    record_ = prepare(kRecord);
    use_connection_settings();
}

void SyncState::use_connection_settings() {
    // The journal mode a file keeps (WAL, from an earlier installation or another tool) is left
    // as it is. Every other file has a rollback journal, and for this connection it is kept
    // between commits with its header zeroed (PERSIST) rather than created, synced together
    // with its folder and deleted again for every row: one accepted file is one commit, and a
    // first sync commits thousands. Zeroing the header is the commit, synced before the next
    // upload starts, so each row is as durable as before (more: the deletion of the default
    // mode is not synced at all). Nothing of this is stored in the file; earlier installations
    // open it as before, and treat a journal with a zeroed header as no journal.
    const Stmt mode = prepare("PRAGMA journal_mode");
    const char* current = sqlite3_step(mode.get()) == SQLITE_ROW
                              ? reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0))
                              : nullptr;
    if (current != nullptr && sqlite3_stricmp(current, "wal") != 0) {
        exec("PRAGMA journal_mode=PERSIST", "configuracao da conexao");
    }
}

SyncState::~SyncState() {
    if (db_ && in_read_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

SyncState::SyncState(SyncState&& other) noexcept
    : db_(std::move(other.db_)),
      lookup_(std::move(other.lookup_)),
      record_(std::move(other.record_)),
      probe_insert_(std::move(other.probe_insert_)),
      probe_delete_(std::move(other.probe_delete_)),
      in_read_(std::exchange(other.in_read_, false)) {}

SyncState& SyncState::operator=(SyncState&& other) noexcept {
    if (this != &other) {
        if (db_ && in_read_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        lookup_.reset();
        record_.reset();
        probe_insert_.reset();
        probe_delete_.reset();
        db_ = std::move(other.db_);
        lookup_ = std::move(other.lookup_);
        record_ = std::move(other.record_);
        probe_insert_ = std::move(other.probe_insert_);
        probe_delete_ = std::move(other.probe_delete_);
        in_read_ = std::exchange(other.in_read_, false);
    }
    return *this;
}

void SyncState::fail(const std::string& what) const {
    if (!db_) throw SyncStateError(what, SQLITE_NOMEM, SQLITE_NOMEM);
    throw SyncStateError(what + ": " + sqlite3_errmsg(db_.get()), sqlite3_errcode(db_.get()),
                         sqlite3_extended_errcode(db_.get()));
}

void SyncState::exec(const char* sql, const char* what) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(what);
}

SyncState::Stmt SyncState::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail("preparo de comando");
    }
    return Stmt(stmt);
}

std::optional<double> SyncState::lookup(std::string_view caminho) {
    if (!in_read_) {
        exec("BEGIN", "consulta");
        in_read_ = true;
    }
    sqlite3_stmt* stmt = lookup_.get();
    StatementUse use(stmt);
    if (sqlite3_bind_text(stmt, 1, caminho.data(), static_cast<int>(caminho.size()), SQLITE_STATIC) !=
        SQLITE_OK) {
        fail("consulta");
    }
    switch (sqlite3_step(stmt)) {
        case SQLITE_ROW:
            if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) return std::numeric_limits<double>::quiet_NaN();
            return sqlite3_column_double(stmt, 0);
        case SQLITE_DONE:
            return std::nullopt;
        default:
            fail("consulta");
    }
}

void SyncState::end_reads() {
    if (!in_read_) return;
    // A read-only transaction: ending it writes nothing.
    exec("COMMIT", "consulta");
    in_read_ = false;
}

void SyncState::record(std::string_view caminho, double ultima_modificacao) {
    end_reads();
    sqlite3_stmt* stmt = record_.get();
    StatementUse use(stmt);
    if (sqlite3_bind_text(stmt, 1, caminho.data(), static_cast<int>(caminho.size()), SQLITE_STATIC) !=
            SQLITE_OK ||
        sqlite3_bind_double(stmt, 2, ultima_modificacao) != SQLITE_OK) {
        fail("gravacao");
    }
    // Outside any explicit transaction the statement commits by itself.
    if (sqlite3_step(stmt) != SQLITE_DONE) fail("gravacao");
}

void SyncState::check_writable() {
    end_reads();
    if (!probe_insert_) probe_insert_ = prepare(kProbeInsert);
    if (!probe_delete_) probe_delete_ = prepare(kProbeDelete);
    exec("BEGIN IMMEDIATE", "teste de gravacao");
    try {
        // Put in and taken out again, but the pages are still written and committed: that is
        // what needs room on the disk and a file that takes writes.
        for (sqlite3_stmt* stmt : {probe_insert_.get(), probe_delete_.get()}) {
            StatementUse use(stmt);
            if (sqlite3_bind_text(stmt, 1, kProbeKey.data(), static_cast<int>(kProbeKey.size()),
                                  SQLITE_STATIC) != SQLITE_OK ||
                sqlite3_step(stmt) != SQLITE_DONE) {
                fail("teste de gravacao");
            }
        }
        exec("COMMIT", "teste de gravacao");
    } catch (...) {
        // A failed COMMIT can leave the transaction open; nothing of it may stay.
        if (!sqlite3_get_autocommit(db_.get()))
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace orvanta
