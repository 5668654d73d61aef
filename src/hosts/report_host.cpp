/*
 * Prepares one month's report through the agent's runtime, then delivers it as a text table or as
 * a CSV file. Here standard output receives the table alone; the lines about the CSV go to
 * standard error, so redirected output holds no messages from this code.
 */
#include "hosts/report_host.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "hosts/host_agent.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "report/month_report.h"
#include "report/report_csv.h"
#include "report/report_text.h"

namespace orvanta {

namespace fs = std::filesystem;

int run_report(HostAgent& agent, const std::string& mes, const std::optional<std::string>& csv_file) {
    // Without its file the agent would read the usual database name: maybe not this office's.
    if (!agent.load()) return kReportUnusableConfig;
    const RunResult run = agent.runtime().run_now({Operation::Report, mes});
    // The report is optional even in a completed run, so it is checked before the dereference
    // below.
    if (run.outcome != RunOutcome::Completed || !run.result.report) return kReportFailed;
    const MonthReport& report = *run.result.report;
    if (!csv_file) {
        const std::string text = report_text(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return kReportDone;
    }
    // The whole CSV is built in memory first, and the confirmation line is printed only after the
    // replacement succeeded.
    if (!agent.core().context.platform.atomic_replace(path_from_utf8(*csv_file), report_csv(report))) {
        std::fprintf(stderr, "OrvantaSync: nao foi possivel gravar o arquivo '%s'\n", csv_file->c_str());
        return kReportFailed;
    }
    const std::string line = "Relatorio de " + mes + " gravado em '" + *csv_file + "' (" +
                             std::to_string(report.rows.size()) + " linha(s)).\n";
    std::fputs(line.c_str(), stderr);
    return kReportDone;
}

}  // namespace orvanta
