#pragma once

#include <string>
#include <vector>

#include "report/month_report.h"

namespace orvanta {

// The column titles of the report as the window and the command line show it.
const std::vector<std::string>& report_column_titles();

// One row's cells, in the order of the titles. Text read from documents has its control
// characters written out, so it can neither break a line nor steer a terminal. The repeated
// keys' cell also names the numbers that arrived under more than one key, so the flag goes
// wherever the row goes (window, command line, CSV) without a column of its own.
std::vector<std::string> report_cells(const MonthReportRow& row);

// The repeated keys' cell: their count, and the numbers that arrived under more than one key,
// "2 (numero com mais de uma chave: 1057, 1102)".
std::string repeated_keys_cell(const MonthReportRow& row);

// The lines under the table: paths sent without details, then the month's files that are no
// document of it ("outros arquivos: n"); each only when there are any.
std::vector<std::string> report_notes(const MonthReport& report);

// The report as the command line prints it: a title, the table in aligned columns (or one line
// saying the month has no documents), and the notes under it.
std::string report_text(const MonthReport& report);

}  // namespace orvanta
