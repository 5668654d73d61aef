#pragma once

#include <stop_token>
#include <string>

#include "core/operation_result.h"
#include "report/month_report.h"

namespace orvanta {

struct AgentContext;

// The month-close report as an operation of the agent: the host names the month in its request,
// the runtime runs prepare_report (filling in, once, the documents of files sent before they were
// recorded, with progress heard through AgentEvents), and the host has the report in the run's
// result.
class MonthClose {
public:
    explicit MonthClose(AgentContext& ctx);

    // The run for the month `mes` ("AAAA-MM"): opens the sync state (nothing is created when it
    // does not exist: there is then nothing to report), fills in what is missing and builds the
    // month's report, which the result carries. A database failure or a month that cannot be read
    // is one log line and a failed result. A stop ends the fill-in between two files
    // (StopRequested) with every row done so far kept.
    OperationResult prepare_report(const std::string& mes, std::stop_token stop = {});

private:
    AgentContext& ctx_;
};

}  // namespace orvanta
