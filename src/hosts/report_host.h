#pragma once

#include <optional>
#include <string>

namespace orvanta {

class HostAgent;

// The exit codes of a report run.
inline constexpr int kReportDone = 0;
inline constexpr int kReportFailed = 1;          // the database could not be read, or the CSV written
inline constexpr int kReportUnusableConfig = 2;  // no configuration file: nothing was run

// Loads the saved configuration and prepares the report of `mes` ("AAAA-MM", already checked),
// its lines and progress going where the agent echoes them; then prints the table on standard
// output, or writes the CSV to `csv_file` (replaced whole, never half-written).
int run_report(HostAgent& agent, const std::string& mes, const std::optional<std::string>& csv_file);

}  // namespace orvanta
