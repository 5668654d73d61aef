#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

class SyncState;

// One line of the month-close report: the documents of one issuer, type, model and series
// issued in the month, and what their numbering says.
struct MonthReportRow {
    std::string cnpj;
    std::string tipo;
    std::string modelo;
    std::optional<std::int64_t> serie;
    // Documents, each counted once: by its key, or by its number where it has no key. The same
    // NF-e sent from two paths is one document (and one repeated key).
    std::int64_t quantidade = 0;
    std::optional<std::int64_t> primeiro;
    std::optional<std::int64_t> ultimo;
    // The numbers between the first and the last that were never sent, compact: "1057, 1102-1104".
    std::string faltantes;
    std::int64_t chaves_repetidas = 0;  // keys sent from more than one path
    // Numbers that arrived under two or more different keys, compact as the missing ones: the
    // same number issued twice (a contingency, a document redone) is worth a look.
    std::string numeros_com_chaves_diferentes{};

    bool operator==(const MonthReportRow&) const = default;
};

struct MonthReport {
    std::string mes;                   // "AAAA-MM"
    std::vector<MonthReportRow> rows;  // ordered by CNPJ, type, model and series
    // Paths known to have been sent whose document could not be read any more (sent before the
    // documents were recorded, and gone or changed since): they belong to no month.
    std::int64_t sem_detalhes = 0;
    // Files filed in the month that are no document of it: requests, batches, events, returns,
    // documents that state no issue date, files that are not XML.
    std::int64_t outros_arquivos = 0;

    bool operator==(const MonthReport&) const = default;
};

// "AAAA-MM" as typed (a month from 01 to 12 of a four-digit year); nothing otherwise.
std::optional<std::string> parse_report_month(std::string_view text);

// Adds up one group's documents as they come, ordered by number and then key (rows without a
// number first), keeping only the group's running state: a month of any size is reported in
// constant memory, whatever the gaps.
class SeriesTally {
public:
    void add(std::optional<std::int64_t> numero, std::string_view chave);

    // Writes quantity, first, last, missing numbers, repeated keys and the numbers under more
    // than one key into `row`.
    void finish(MonthReportRow& row) const;

private:
    std::int64_t quantidade_ = 0;
    std::optional<std::int64_t> primeiro_;
    std::optional<std::int64_t> ultimo_;
    std::string faltantes_;
    std::int64_t repetidas_ = 0;
    std::string numeros_com_chaves_;
    // The previous row's key and whether it was already counted as repeated.
    std::string last_key_;
    bool last_key_counted_ = false;
    // The number the previous key came with, and whether that number is already listed as
    // arriving under more than one key.
    std::optional<std::int64_t> last_key_number_;
    bool last_number_listed_ = false;
    bool number_without_key_ = false;  // the current number was already counted by a keyless row
};

// The report of `mes` ("AAAA-MM") over the sync state: one pass along the month's range of the
// documents' index. Throws SyncStateError.
MonthReport build_month_report(SyncState& db, std::string_view mes);

}  // namespace orvanta
