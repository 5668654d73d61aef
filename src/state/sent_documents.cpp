#include "state/sent_documents.h"

#include <sqlite3.h>

#include <cstdio>

namespace orvanta {

const char* const kCreateSentDocuments =
    "CREATE TABLE IF NOT EXISTS documentos_enviados ("
    "caminho TEXT PRIMARY KEY, "
    "chave TEXT, "
    "cnpj_emitente TEXT NOT NULL DEFAULT '', "
    "tipo TEXT NOT NULL DEFAULT '', "
    "modelo TEXT NOT NULL DEFAULT '', "
    "serie INTEGER, "
    "numero INTEGER, "
    "data_emissao TEXT, "
    "mes_emissao TEXT, "
    "sha256 TEXT, "
    "enviado_em TEXT, "
    "com_detalhes INTEGER NOT NULL DEFAULT 1) WITHOUT ROWID; "
    "CREATE INDEX IF NOT EXISTS documentos_enviados_mes ON documentos_enviados "
    "(mes_emissao, cnpj_emitente, tipo, modelo, serie, numero, chave)";

#define ORVANTA_SENT_DOCUMENT_VALUES                                                          \
    " INTO documentos_enviados (caminho, chave, cnpj_emitente, tipo, modelo, serie, numero, " \
    "data_emissao, mes_emissao, sha256, enviado_em, com_detalhes) "                           \
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"

const char* const kReplaceSentDocument = "INSERT OR REPLACE" ORVANTA_SENT_DOCUMENT_VALUES;
const char* const kKeepSentDocument = "INSERT OR IGNORE" ORVANTA_SENT_DOCUMENT_VALUES;

#undef ORVANTA_SENT_DOCUMENT_VALUES

namespace {

// Empty texts go in as NULL, so "not known" reads the same whatever field it is.
bool bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    if (text.empty()) return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// The grouping columns are never NULL: a missing CNPJ, type or model is one group of its own.
bool bind_plain_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool bind_number(sqlite3_stmt* stmt, int index, const std::optional<std::int64_t>& value) {
    if (!value) return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    return sqlite3_bind_int64(stmt, index, *value) == SQLITE_OK;
}

}  // namespace

bool bind_sent_document(sqlite3_stmt* stmt, const SentDocument& document) {
    const DocumentFacts& f = document.facts;
    // A document with a readable issue date is one of its month's documents. Anything else the
    // vault holds (a request, a batch, an event, a return, a document that states no date, a file
    // that is no XML) is counted apart, in the month it was filed under: such a row carries no
    // type, which sets it apart within the month's range of the report's index.
    const bool of_its_month = f.documento && !f.data_emissao.empty();
    static const std::string kNoType;
    return bind_plain_text(stmt, 1, document.caminho) && bind_text(stmt, 2, f.chave) &&
           bind_plain_text(stmt, 3, f.cnpj_emitente) &&
           bind_plain_text(stmt, 4, of_its_month ? f.tipo : kNoType) && bind_plain_text(stmt, 5, f.modelo) &&
           bind_number(stmt, 6, f.serie) && bind_number(stmt, 7, f.numero) &&
           bind_text(stmt, 8, f.data_emissao) &&
           bind_text(stmt, 9, of_its_month ? month_of(f.data_emissao) : f.mes_arquivado) &&
           bind_text(stmt, 10, document.sha256) && bind_text(stmt, 11, document.enviado_em) &&
           sqlite3_bind_int(stmt, 12, document.com_detalhes ? 1 : 0) == SQLITE_OK;
}

std::string month_of(const std::string& day) {
    return day.size() >= 7 ? day.substr(0, 7) : std::string();
}

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(when - day));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace orvanta
