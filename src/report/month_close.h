#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "report/month_report.h"

namespace orvanta {

struct AgentContext;

// The month-close report as an operation of the agent: the host names the month, the runtime
// runs prepare_report on a worker (filling in, once, the documents of files sent before they
// were recorded, with progress heard through AgentEvents), and the host takes the result when
// the run has ended.
class MonthClose {
public:
    explicit MonthClose(AgentContext& ctx);

    // The month ("AAAA-MM") the next run reports on. Any thread.
    void ask_for(std::string mes);

    // The run: opens the sync state (nothing is created when it does not exist: there is then
    // nothing to report), fills in what is missing and builds the month's report. True when a
    // report came out; a database failure is one log line and false. A stop ends the fill-in
    // between two files (StopRequested) with every row done so far kept.
    bool prepare_report(std::stop_token stop = {});

    // The latest run's report, or nothing when it failed (or none ran). Any thread.
    std::optional<MonthReport> last_report() const;

private:
    AgentContext& ctx_;
    mutable std::mutex mutex_;
    std::string mes_;                  // guarded by mutex_
    std::optional<MonthReport> last_;  // guarded by mutex_
};

}  // namespace orvanta
