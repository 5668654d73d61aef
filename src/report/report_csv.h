#pragma once

#include <string>

#include "report/month_report.h"

namespace orvanta {

// The header line, exactly as spreadsheets and the office's own scripts expect it.
inline constexpr const char* REPORT_CSV_HEADER =
    "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas";

// The report as a CSV file for Brazilian spreadsheets: UTF-8 with a byte-order mark (without
// it Excel reads the file as Windows-1252), ";" between fields (the "," is the decimal mark
// there), CRLF after every line, one line per row in the report's order. A text field holding
// ";", a quotation mark or a line break is quoted; one that a spreadsheet would take for a
// formula gets a leading apostrophe, so a document's text cannot run anything in it.
std::string report_csv(const MonthReport& report);

}  // namespace orvanta
