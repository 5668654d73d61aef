/*
 * Builds the month's report in one pass over rows that SQLite returns already sorted.
 * build_month_report cuts the rows into groups wherever issuer, type, model or series changes, and
 * feeds each group's numbers and keys to a fresh SeriesTally. The tally compares a row only with
 * what it remembers of the rows before it, so gaps, repeated keys and numbers under several keys
 * come out right only while the query keeps its ORDER BY. Any SQLite failure leaves as a
 * SyncStateError, and the statements are finalized on the way out.
 */
#include "report/month_report.h"

#include <sqlite3.h>

#include <memory>
#include <tuple>

#include "state/sync_state.h"
#include "text/ascii.h"

namespace orvanta {

namespace {

// Along the month's range of documentos_enviados_mes, already in the report's order: the index
// holds every column read here, so neither the table nor a sort is touched.
constexpr const char* kMonthRows =
    "SELECT cnpj_emitente, tipo, modelo, serie, numero, chave FROM documentos_enviados "
    "WHERE mes_emissao = ?1 ORDER BY cnpj_emitente, tipo, modelo, serie, numero, chave";

// Rows "sem detalhes" have no month: they sit in the index's NULL range.
constexpr const char* kWithoutDetails =
    "SELECT count(*) FROM documentos_enviados WHERE mes_emissao IS NULL AND com_detalhes = 0";

struct Finalize {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Reads the error from the connection, so call it before another SQLite call on that connection
// can replace it.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw SyncStateError(std::string(what) + ": " + sqlite3_errmsg(db), sqlite3_errcode(db),
                         sqlite3_extended_errcode(db));
}

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        // After a failed prepare `stmt` is null and finalizing it does nothing, so the error that
        // fail() reads is still the prepare's own.
        sqlite3_finalize(stmt);
        fail(db, "relatorio");
    }
    return Statement(stmt);
}

// The view points into SQLite's memory and lasts only until the statement steps again or is
// finalized; whatever must outlive the row has to be copied. NULL reads as empty text.
std::string_view column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

// NULL is asked for first because sqlite3_column_int64 would return 0 for it, and a series 0 would
// then be the same as no series.
std::optional<std::int64_t> column_number(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt, column);
}

void append_gap(std::string& out, std::int64_t from, std::int64_t to) {
    if (!out.empty()) out += ", ";
    out += std::to_string(from);
    if (to != from) out += "-" + std::to_string(to);
}

}  // namespace

std::optional<std::string> parse_report_month(std::string_view text) {
    if (text.size() != 7 || text[4] != '-' || !all_ascii_digits(text.substr(0, 4)) ||
        !all_ascii_digits(text.substr(5, 2))) {
        return std::nullopt;
    }
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    if (month < 1 || month > 12) return std::nullopt;
    return std::string(text);
}

void SeriesTally::add(std::optional<std::int64_t> numero, std::string_view chave) {
    if (numero) {
        if (ultimo_ && *numero != *ultimo_) {
            // After 1056, number 1058 appends "1057"; after 1101, number 1105 appends "1102-1104".
            // The next number in sequence, or the same one again, leaves no gap.
            if (*numero > *ultimo_ + 1) append_gap(faltantes_, *ultimo_ + 1, *numero - 1);
            number_without_key_ = false;
        }
        if (!primeiro_) primeiro_ = numero;
        ultimo_ = numero;
    }
    if (!chave.empty()) {
        // One key's rows are neighbours: the order is by number, then by key.
        if (chave == last_key_) {
            // Counts keys, not extra rows: a key that came from three paths adds one at its second
            // row, and the flag keeps the third from adding another.
            if (!last_key_counted_) ++repetidas_;
            last_key_counted_ = true;
            return;
        }
        // Another key for the number the previous key came with: one number, two documents.
        if (numero && last_key_number_ == numero) {
            // With number 12 under keys A, B and C, B's row lists "12" and C's row finds it
            // already listed.
            if (!last_number_listed_) append_gap(numeros_com_chaves_, *numero, *numero);
            last_number_listed_ = true;
        } else {
            last_number_listed_ = false;
        }
        last_key_.assign(chave);
        last_key_number_ = numero;
        last_key_counted_ = false;
        ++quantidade_;
        return;
    }
    // Without a key a document is known by its number (an NFS-e); without either, by itself.
    if (numero) {
        // Two keyless rows with number 7 count as one document. The flag is cleared when the
        // number changes, so number 8 counts again.
        if (number_without_key_) return;
        number_without_key_ = true;
    }
    ++quantidade_;
}

void SeriesTally::finish(MonthReportRow& row) const {
    row.quantidade = quantidade_;
    row.primeiro = primeiro_;
    row.ultimo = ultimo_;
    row.faltantes = faltantes_;
    row.chaves_repetidas = repetidas_;
    row.numeros_com_chaves_diferentes = numeros_com_chaves_;
}

MonthReport build_month_report(SyncState& db, std::string_view mes) {
    // Comes before the queries are prepared, since preparing one against a table that does not
    // exist fails.
    db.ensure_documents_table();
    sqlite3* connection = db.connection();
    MonthReport report;
    report.mes = std::string(mes);

    const Statement rows = prepare(connection, kMonthRows);
    // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the text behind `mes` must
    // stay alive and unchanged until the last step.
    if (sqlite3_bind_text(rows.get(), 1, mes.data(), static_cast<int>(mes.size()), SQLITE_STATIC) !=
        SQLITE_OK)
        fail(connection, "relatorio");
    std::optional<MonthReportRow> group;
    SeriesTally tally;
    for (;;) {
        const int rc = sqlite3_step(rows.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(connection, "relatorio");
        const std::string_view cnpj = column_text(rows.get(), 0);
        const std::string_view tipo = column_text(rows.get(), 1);
        // A row without a type is a file filed in the month that is no document of it.
        if (tipo.empty()) {
            ++report.outros_arquivos;
            continue;
        }
        const std::string_view modelo = column_text(rows.get(), 2);
        const std::optional<std::int64_t> serie = column_number(rows.get(), 3);
        // An absent series equals only another absent one, so documents without a series form
        // their own group, apart from series 0.
        if (!group || std::tie(group->cnpj, group->tipo, group->modelo, group->serie) !=
                          std::tie(cnpj, tipo, modelo, serie)) {
            if (group) {
                tally.finish(*group);
                report.rows.push_back(std::move(*group));
            }
            group.emplace();
            // Copied into the group's own strings, because the views end with the next step while
            // the group is compared with later rows.
            group->cnpj = cnpj;
            group->tipo = tipo;
            group->modelo = modelo;
            group->serie = serie;
            tally = SeriesTally{};
        }
        tally.add(column_number(rows.get(), 4), column_text(rows.get(), 5));
    }
    // Inside the loop a group is closed by the first row of the next one; the last group has none
    // after it and is closed here. A month without documents has no group at all.
    if (group) {
        tally.finish(*group);
        report.rows.push_back(std::move(*group));
    }

    const Statement without = prepare(connection, kWithoutDetails);
    if (sqlite3_step(without.get()) != SQLITE_ROW) fail(connection, "relatorio");
    report.sem_detalhes = sqlite3_column_int64(without.get(), 0);
    return report;
}

}  // namespace orvanta
