/*
 * Writes the report as CSV text, one line per row, with the fields in the same order as
 * REPORT_CSV_HEADER; a change to one needs the same change to the other. Numbers that are absent
 * become empty fields.
 */
#include "report/report_csv.h"

#include "report/report_text.h"

namespace orvanta {

namespace {

std::string text_field(const std::string& text) {
    std::string value = text;
    if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@' ||
                           value[0] == '\t' || value[0] == '\r')) {
        // Goes in before the check for quoting, so that it ends up inside the quotes: =a;b becomes
        // "'=a;b".
        value.insert(0, 1, '\'');
    }
    if (value.find_first_of(";\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        // A quotation mark inside a quoted field is written twice, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string number_field(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

}  // namespace

std::string report_csv(const MonthReport& report) {
    std::string csv = "\xEF\xBB\xBF";
    csv += REPORT_CSV_HEADER;
    csv += "\r\n";
    for (const MonthReportRow& row : report.rows) {
        csv += text_field(row.cnpj) + ';' + text_field(row.tipo) + ';' + text_field(row.modelo) + ';' +
               number_field(row.serie) + ';' + std::to_string(row.quantidade) + ';' +
               number_field(row.primeiro) + ';' + number_field(row.ultimo) + ';' + row.faltantes + ';' +
               text_field(repeated_keys_cell(row)) + "\r\n";
    }
    return csv;
}

}  // namespace orvanta
