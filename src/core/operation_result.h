#pragma once

#include <memory>

namespace orvanta {

struct MonthReport;

// What one item of an operation (a file, a document, a CT-e) came to.
enum class ItemOutcome {
    Done,     // sent, written, delivered
    Skipped,  // nothing to do for it, or not a document of ours: no failure
    Failed,   // it has its failure line, and it is counted as a failure
};

// What one run of an operation did, as the operation itself knows it: the hosts build their exit
// codes and messages from this, never from the log's text.
struct OperationResult {
    long long done = 0;    // files sent, documents written, CT-e delivered and confirmed
    long long failed = 0;  // items that failed, plus one when the run itself could not go on
    bool stopped = false;  // a stop ended it early; what was done by then is recorded
    // It went through to its closing line, whatever single items came to.
    bool completed = false;
    // The update check launched the replacement: the agent must go.
    bool replacement_launched = false;
    // The month report's run: the report, when one came out.
    std::shared_ptr<const MonthReport> report;

    bool succeeded() const { return failed == 0 && !stopped; }

    void count(ItemOutcome outcome) {
        if (outcome == ItemOutcome::Done) ++done;
        if (outcome == ItemOutcome::Failed) ++failed;
    }

    // The run could not go on (no folder, a refused login, a broken database): its line is said.
    static OperationResult run_failed() {
        OperationResult result;
        result.failed = 1;
        return result;
    }
    static OperationResult run_stopped() {
        OperationResult result;
        result.stopped = true;
        return result;
    }
};

}  // namespace orvanta
