#pragma once

#include <chrono>
#include <string>

#include "upload/document_facts.h"

struct sqlite3_stmt;

namespace orvanta {

// The second table of the sync state, `documentos_enviados`: for every path with a row in
// `arquivos_sincronizados`, what the document sent from it is. The first table is left exactly
// as earlier installations made it, and earlier builds never look at this one, so one file
// serves both. A path sent before this table existed gets its row later, from the file as it
// still is (or a row "sem detalhes" when the file is gone).
struct SentDocument {
    std::string caminho;  // the path, as in arquivos_sincronizados
    DocumentFacts facts;
    std::string sha256;        // of the bytes sent; empty when unknown
    std::string enviado_em;    // UTC, "YYYY-MM-DD HH:MM:SS"
    bool com_detalhes = true;  // false: the path is known to have been sent, nothing more

    bool operator==(const SentDocument&) const = default;
};

// Creates the table and the index the month report reads when absent. The table is kept in
// its path's order alone (no row ids): a recorded document then touches two pages, the table's
// and the index's, besides the first table's. The index holds every
// column the report needs, ordered as the report wants them within one month, so a month is
// one range of one index: no table look-up and no sorting, whatever the table's size.
extern const char* const kCreateSentDocuments;

// The statements that put a row in: replacing (an upload) or leaving an existing one alone
// (filling in rows for paths sent before the table existed, which must never override a row
// an upload wrote meanwhile). Parameters as bind_sent_document binds them.
extern const char* const kReplaceSentDocument;
extern const char* const kKeepSentDocument;

// Binds the row's values to one of the statements above. False when SQLite refuses.
bool bind_sent_document(sqlite3_stmt* stmt, const SentDocument& document);

// "YYYY-MM" of a "YYYY-MM-DD" day; empty for an empty day.
std::string month_of(const std::string& day);

// The time as UTC "YYYY-MM-DD HH:MM:SS", the way SQLite writes CURRENT_TIMESTAMP.
std::string utc_timestamp(std::chrono::system_clock::time_point when);

}  // namespace orvanta
