// The sync state's second table: the documents sent, recorded with the path's row, and filled
// in for paths sent before the table existed.
#include <sqlite3.h>

#include <limits>

#include "state/sent_documents.h"
#include "state/statement_use.h"
#include "state/sync_state.h"

namespace orvanta {

namespace {

constexpr const char* kCountUndescribed =
    "SELECT count(*) FROM arquivos_sincronizados a "
    "WHERE NOT EXISTS (SELECT 1 FROM documentos_enviados d WHERE d.caminho = a.caminho)";

// The write check's probe row never shows up here: no scan could have sent it.
constexpr const char* kUndescribedAfter =
    "SELECT a.caminho, a.ultima_modificacao, a.sincronizado_em FROM arquivos_sincronizados a "
    "WHERE a.caminho > ?1 AND NOT EXISTS (SELECT 1 FROM documentos_enviados d WHERE d.caminho = a.caminho) "
    "ORDER BY a.caminho LIMIT ?2";

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

}  // namespace

void SyncState::ensure_documents_table() {
    if (documents_ready_) return;
    exec(kCreateSentDocuments, "criacao da tabela de documentos");
    documents_ready_ = true;
}

void SyncState::run_in_transaction(const char* what, const std::function<void()>& body) {
    exec("BEGIN IMMEDIATE", what);
    try {
        body();
        exec("COMMIT", what);
    } catch (...) {
        // A failed statement or COMMIT can leave the transaction open; nothing of it may stay,
        // the documents' table included when this transaction made it.
        if (!sqlite3_get_autocommit(db_.get()))
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        documents_ready_ = false;
        throw;
    }
}

void SyncState::record(std::string_view caminho, double ultima_modificacao, const SentDocument& documento) {
    end_reads();
    prepare_writes();
    SentDocument row = documento;
    row.caminho = std::string(caminho);
    // One transaction, one commit: with the log's full syncs, one forced sync for both rows (and
    // for the table itself, the first time).
    run_in_transaction("gravacao", [&] {
        ensure_documents_table();
        if (!replace_document_) replace_document_ = prepare(kReplaceSentDocument);
        step_record(caminho, ultima_modificacao);
        sqlite3_stmt* stmt = replace_document_.get();
        StatementUse use(stmt);
        if (!bind_sent_document(stmt, row) || sqlite3_step(stmt) != SQLITE_DONE)
            fail("gravacao do documento");
    });
}

std::size_t SyncState::count_undescribed() {
    end_reads();
    ensure_documents_table();
    const Stmt stmt = prepare(kCountUndescribed);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) fail("consulta");
    return static_cast<std::size_t>(sqlite3_column_int64(stmt.get(), 0));
}

std::vector<SyncState::UndescribedPath> SyncState::undescribed_after(std::string_view after,
                                                                     std::size_t limit) {
    end_reads();
    ensure_documents_table();
    const Stmt stmt = prepare(kUndescribedAfter);
    if (sqlite3_bind_text(stmt.get(), 1, after.data(), static_cast<int>(after.size()), SQLITE_STATIC) !=
            SQLITE_OK ||
        sqlite3_bind_int64(stmt.get(), 2, static_cast<sqlite3_int64>(limit)) != SQLITE_OK) {
        fail("consulta");
    }
    std::vector<UndescribedPath> paths;
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail("consulta");
        UndescribedPath path;
        path.caminho = column_text(stmt.get(), 0);
        path.ultima_modificacao = sqlite3_column_type(stmt.get(), 1) == SQLITE_NULL
                                      ? std::numeric_limits<double>::quiet_NaN()
                                      : sqlite3_column_double(stmt.get(), 1);
        path.sincronizado_em = column_text(stmt.get(), 2);
        paths.push_back(std::move(path));
    }
    return paths;
}

void SyncState::fill_in(std::span<const SentDocument> documentos) {
    if (documentos.empty()) return;
    end_reads();
    prepare_writes();
    run_in_transaction("gravacao dos documentos", [&] {
        ensure_documents_table();
        if (!keep_document_) keep_document_ = prepare(kKeepSentDocument);
        sqlite3_stmt* stmt = keep_document_.get();
        for (const SentDocument& documento : documentos) {
            StatementUse use(stmt);
            if (!bind_sent_document(stmt, documento) || sqlite3_step(stmt) != SQLITE_DONE)
                fail("gravacao dos documentos");
        }
    });
}

}  // namespace orvanta
