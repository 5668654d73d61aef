#pragma once

#include <string>
#include <vector>

#include "report/month_report.h"

namespace orvanta {

// The column titles of the report as the window and the command line show it.
const std::vector<std::string>& report_column_titles();

// One row's cells, in the order of the titles. Text read from documents has its control
// characters written out, so it can neither break a line nor steer a terminal.
std::vector<std::string> report_cells(const MonthReportRow& row);

// The line under the table about paths sent without details; empty when there are none.
std::string sem_detalhes_line(const MonthReport& report);

// The report as the command line prints it: a title, the table in aligned columns (or one line
// saying the month has no documents), and the "sem detalhes" line when there is one.
std::string report_text(const MonthReport& report);

}  // namespace orvanta
