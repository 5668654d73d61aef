/*
 * Lays the report out for reading: titles, cells and notes as separate pieces, and report_text,
 * which joins them into one aligned plain-text table. Titles and cells are matched by position
 * alone, so a column added to one must be added at the same place in the other. The cell for
 * repeated keys is also used by the CSV report.
 */
#include "report/report_text.h"

#include <algorithm>

#include "text/control_chars.h"

namespace orvanta {

namespace {

std::string number_cell(const std::optional<std::int64_t>& value) {
    // A dash tells an absent number from a real 0.
    return value ? std::to_string(*value) : std::string("-");
}

}  // namespace

std::string repeated_keys_cell(const MonthReportRow& row) {
    std::string cell = std::to_string(row.chaves_repetidas);
    // With two repeated keys and number 12 under different keys, the cell reads "2 (numero com
    // mais de uma chave: 12)"; without such numbers it is just "2".
    if (!row.numeros_com_chaves_diferentes.empty())
        cell += " (numero com mais de uma chave: " + row.numeros_com_chaves_diferentes + ")";
    return cell;
}

const std::vector<std::string>& report_column_titles() {
    static const std::vector<std::string> titles{"CNPJ",   "Tipo",       "Modelo",
                                                 "Serie",  "Quantidade", "Primeiro",
                                                 "Ultimo", "Faltantes",  "Chaves repetidas"};
    return titles;
}

std::vector<std::string> report_cells(const MonthReportRow& row) {
    // These three texts are escaped so that a line break or other control character in them cannot
    // break up the table.
    return {escape_control_characters(row.cnpj),
            escape_control_characters(row.tipo),
            escape_control_characters(row.modelo),
            number_cell(row.serie),
            std::to_string(row.quantidade),
            number_cell(row.primeiro),
            number_cell(row.ultimo),
            row.faltantes.empty() ? std::string("-") : row.faltantes,
            repeated_keys_cell(row)};
}

std::vector<std::string> report_notes(const MonthReport& report) {
    std::vector<std::string> notes;
    if (report.sem_detalhes != 0) {
        notes.push_back(
            "Arquivos enviados sem detalhes (anteriores a esta versao, removidos ou alterados depois do "
            "envio): " +
            std::to_string(report.sem_detalhes));
    }
    if (report.outros_arquivos != 0)
        notes.push_back("outros arquivos: " + std::to_string(report.outros_arquivos));
    return notes;
}

std::string report_text(const MonthReport& report) {
    std::string text = "Relatorio do mes " + report.mes + "\n\n";
    if (report.rows.empty()) {
        text += "Nenhum documento enviado com emissao em " + report.mes + ".\n";
    } else {
        std::vector<std::vector<std::string>> lines{report_column_titles()};
        for (const MonthReportRow& row : report.rows) lines.push_back(report_cells(row));
        // Sized by the title line, which is the first; no row may have more cells than there are
        // titles, or the loop below would write past the end.
        std::vector<std::size_t> widths(lines.front().size(), 0);
        for (const auto& line : lines) {
            for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
        }
        for (const auto& line : lines) {
            std::string out;
            for (std::size_t i = 0; i < line.size(); ++i) {
                out += line[i];
                // Pads to the column's widest cell plus two blanks: in a column 14 wide, a cell of
                // 3 gets 13. The last column gets none, so lines don't end in padding.
                if (i + 1 < line.size()) out += std::string(widths[i] - line[i].size() + 2, ' ');
            }
            text += out + "\n";
        }
    }
    const std::vector<std::string> notes = report_notes(report);
    if (!notes.empty()) text += "\n";
    for (const std::string& note : notes) text += note + "\n";
    return text;
}

}  // namespace orvanta
