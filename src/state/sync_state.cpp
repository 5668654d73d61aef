#include "state/sync_state.h"

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

#include "platform/disk_storage.h"
#include "platform/own_file.h"
#include "platform/utf8_path.h"
#include "state/sent_documents.h"
#include "state/statement_use.h"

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

}  // namespace

StatementUse::~StatementUse() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void SyncState::DbClose::operator()(sqlite3* db) const noexcept {
    // close_v2 never fails for a busy connection: it closes once the last statement is gone.
    sqlite3_close_v2(db);
}

void SyncState::StmtFinalize::operator()(sqlite3_stmt* stmt) const noexcept {
    sqlite3_finalize(stmt);
}

std::optional<std::string> foreign_side_file(const std::string& file_utf8) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::filesystem::path path = path_from_utf8(file_utf8);
        path += suffix;
        if (!is_absent_or_own_file(path)) return path_to_utf8(path.filename());
    }
    return std::nullopt;
}

SyncState::SyncState(const std::string& file_utf8) : file_(file_utf8) {
    const bool network = on_network_file_system(path_from_utf8(file_));
    open_connection();
    // The first statement reads the file, and a file in log mode opens its log with it. Where
    // that needs shared memory that this file layer has not, SQLite cannot open the log.
    const bool created = try_exec(kCreateTable);
    if (!created && sqlite3_errcode(db_.get()) != SQLITE_CANTOPEN) fail("criacao da tabela");
    if (!created || (network && pragma_text("PRAGMA journal_mode") == "wal")) fold_log_alone();
    if (!created) exec(kCreateTable, "criacao da tabela");
    lookup_ = prepare(kLookup);
    record_ = prepare(kRecord);
    if (pragma_text("PRAGMA journal_mode") == "wal") {
        // A file a killed run (or another program) left in log mode: it is read and written
        // through its log, and returned to a rollback journal at close like our own.
        wal_ = true;
        exec("PRAGMA synchronous=FULL", "configuracao da conexao");
    } else {
        use_rollback_journal();
    }
}

void SyncState::open_connection() {
    if (const std::optional<std::string> side = foreign_side_file(file_)) {
        throw SyncStateError("abertura: '" + *side + "' e um link ou arquivo de outro usuario; remova-o",
                             SQLITE_CANTOPEN, SQLITE_CANTOPEN);
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        file_.c_str(), &raw,
        // A link in the database's place is refused: the
        // database's writes would land in the file it names.
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    db_.reset(raw);  // also on failure: sqlite hands back a handle that must be closed
    if (rc != SQLITE_OK) fail("abertura");
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
}

void SyncState::use_rollback_journal() {
    // Until the first write, and where the log cannot be used, the rollback journal is kept
    // between commits with its header zeroed (PERSIST) instead of created and deleted for every
    // commit. Zeroing the header is the commit, synced before the call returns, so each row is
    // durable before the next upload starts. That still costs four or five forced syncs per
    // commit (the journal twice, the file, and on most systems the journal's folder too),
    // which is why writes go through the log where they can. Nothing of this setting is stored
    // in the file, and SQLite treats a journal with a zeroed header as no journal.
    exec("PRAGMA journal_mode=PERSIST", "configuracao da conexao");
}

void SyncState::fold_log_alone() {
    // Holding the file alone, SQLite reads a log without shared memory (it keeps the index in
    // its own memory), and leaving log mode folds the log into the file first. Nothing of what
    // the log held is lost.
    exec("PRAGMA locking_mode=EXCLUSIVE", "abertura");
    if (pragma_text("PRAGMA journal_mode=DELETE") != "delete") fail("abertura do registro WAL");
    exec("PRAGMA locking_mode=NORMAL", "abertura");
}

std::string SyncState::why_no_wal() {
    // The log and its index live beside the file as new files; a folder that takes no new files
    // would leave the file switched to log mode and unreadable here.
    const std::filesystem::path file = path_from_utf8(file_);
    if (on_network_file_system(file)) return "pasta de rede";
    std::filesystem::path probe = file;
    probe += "-walcheck";
    std::error_code ec;
    // Whatever stands at the probe's name goes first: opening it as it stands would empty the
    // file a link there names.
    std::filesystem::remove(probe, ec);
    const bool created = std::ofstream(probe, std::ios::binary).is_open();
    std::filesystem::remove(probe, ec);
    if (!created) return "a pasta nao aceita arquivos novos";
    return {};
}

void SyncState::prepare_writes() {
    if (writes_prepared_) return;
    writes_prepared_ = true;
    if (wal_) return;
    wal_refusal_ = why_no_wal();
    if (!wal_refusal_.empty()) return;
    // The switch writes the file's header, so it needs the file alone for a moment; a reader
    // that does not let go within the busy time leaves this connection on the rollback journal.
    const std::string mode = pragma_text("PRAGMA journal_mode=WAL");
    if (mode != "wal") {
        wal_refusal_ = mode.empty() ? sqlite3_errmsg(db_.get()) : "o SQLite nao oferece o modo WAL aqui";
        if (mode.empty()) use_rollback_journal();
        return;
    }
    wal_ = true;
    // FULL: every commit syncs the log before it returns, so a row is durable before the next
    // upload leaves (NORMAL would sync only at checkpoints).
    exec("PRAGMA synchronous=FULL", "configuracao da conexao");
    // The log is checkpointed at SQLite's default of 1000 pages, about every 250 accepted files
    // (each writes four pages: the path's row and its document, each with its index). A longer
    // log checkpoints less often but costs more per commit: past the first thousand pages every
    // commit grows the log's file instead of reusing it, and a commit measured about a tenth
    // slower at 4000 pages than at 1000 or 2000.
}

void SyncState::close_connection() noexcept {
    if (!db_) return;
    if (in_read_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    in_read_ = false;
    lookup_.reset();
    record_.reset();
    probe_insert_.reset();
    probe_delete_.reset();
    replace_document_.reset();
    keep_document_.reset();
    if (wal_) {
        // Folds the log into the file and returns the file to a rollback journal, so the file at
        // rest is complete without its log and opens in any SQLite 3, also where the log's
        // index cannot be created. While another connection holds the file this fails, and the
        // last one to close does it.
        sqlite3_exec(db_.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    db_.reset();
}

SyncState::~SyncState() {
    close_connection();
}

SyncState::SyncState(SyncState&& other) noexcept
    : db_(std::move(other.db_)),
      lookup_(std::move(other.lookup_)),
      record_(std::move(other.record_)),
      probe_insert_(std::move(other.probe_insert_)),
      probe_delete_(std::move(other.probe_delete_)),
      replace_document_(std::move(other.replace_document_)),
      keep_document_(std::move(other.keep_document_)),
      file_(std::move(other.file_)),
      in_read_(std::exchange(other.in_read_, false)),
      wal_(std::exchange(other.wal_, false)),
      writes_prepared_(std::exchange(other.writes_prepared_, false)),
      documents_ready_(std::exchange(other.documents_ready_, false)),
      wal_refusal_(std::move(other.wal_refusal_)) {}

SyncState& SyncState::operator=(SyncState&& other) noexcept {
    if (this != &other) {
        close_connection();
        db_ = std::move(other.db_);
        lookup_ = std::move(other.lookup_);
        record_ = std::move(other.record_);
        probe_insert_ = std::move(other.probe_insert_);
        probe_delete_ = std::move(other.probe_delete_);
        replace_document_ = std::move(other.replace_document_);
        keep_document_ = std::move(other.keep_document_);
        file_ = std::move(other.file_);
        in_read_ = std::exchange(other.in_read_, false);
        wal_ = std::exchange(other.wal_, false);
        writes_prepared_ = std::exchange(other.writes_prepared_, false);
        documents_ready_ = std::exchange(other.documents_ready_, false);
        wal_refusal_ = std::move(other.wal_refusal_);
    }
    return *this;
}

void SyncState::fail(const std::string& what) const {
    if (!db_) throw SyncStateError(what, SQLITE_NOMEM, SQLITE_NOMEM);
    throw SyncStateError(what + ": " + sqlite3_errmsg(db_.get()), sqlite3_errcode(db_.get()),
                         sqlite3_extended_errcode(db_.get()));
}

void SyncState::exec(const char* sql, const char* what) {
    if (!try_exec(sql)) fail(what);
}

bool SyncState::try_exec(const char* sql) {
    return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string SyncState::pragma_text(const char* sql) {
    // The journal mode pragmas answer with the mode in force afterwards; empty on a failure.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return {};
    }
    const Stmt stmt(raw);
    std::string text;
    if (sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_text(raw, 0) != nullptr) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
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
    prepare_writes();
    // Outside any explicit transaction the statement commits by itself.
    step_record(caminho, ultima_modificacao);
}

void SyncState::step_record(std::string_view caminho, double ultima_modificacao) {
    sqlite3_stmt* stmt = record_.get();
    StatementUse use(stmt);
    if (sqlite3_bind_text(stmt, 1, caminho.data(), static_cast<int>(caminho.size()), SQLITE_STATIC) !=
            SQLITE_OK ||
        sqlite3_bind_double(stmt, 2, ultima_modificacao) != SQLITE_OK) {
        fail("gravacao");
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) fail("gravacao");
}

void SyncState::check_writable() {
    end_reads();
    prepare_writes();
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
