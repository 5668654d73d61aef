#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "monitoring/settling_files.h"

namespace orvanta {

struct AgentContext;
class FolderSync;
class FolderWatcher;

// Monitoring's quick path: while monitoring is on, files the folder watcher reports are sent
// within seconds instead of at the next cycle. A file is sent once it has settled (see
// SettlingFiles), through FolderSync's pass over the changed paths, which makes the scan's
// decision for each and never runs beside a scan. The periodic cycle stays the safety net:
// when the system drops changes a full scan follows, and when the watcher cannot work one line
// says so and the cycle carries on alone. The runtime owns the thread that runs it.
class ChangeTrigger {
public:
    ChangeTrigger(AgentContext& ctx, FolderSync& sync);

    ChangeTrigger(const ChangeTrigger&) = delete;
    ChangeTrigger& operator=(const ChangeTrigger&) = delete;

    // Claims the trigger for a new monitoring start, before its thread starts: the thread of an
    // earlier start ends at its next round (within a second).
    unsigned begin_run();

    // The body of the thread begin_run() was called for: watches the watch folder and runs
    // passes until monitoring stops, a later start takes over, the stop is asked for or the
    // watcher fails.
    void run(unsigned run, std::stop_token stop);

    // The two halves of run(), for a caller that drives the rounds itself. start_watching reads
    // the watch folder from the form and opens the watcher; nothing (after its line) when it
    // cannot watch.
    std::unique_ptr<FolderWatcher> start_watching();

    // One round: waits for the watcher until the next file may have settled (a second at most),
    // takes what it reports and runs what is due: a full scan after lost changes, or a pass over
    // the files that have settled. False once the watcher has failed (the line is logged).
    bool poll(FolderWatcher& watcher, const std::stop_token& stop);

private:
    using TimePoint = SettlingFiles::TimePoint;

    // False when the watcher reported its failure.
    bool take_changes(FolderWatcher& watcher, TimePoint now);
    void run_due(FolderWatcher& watcher, TimePoint now, const std::stop_token& stop);
    void log_unavailable(const std::string& why);

    AgentContext& ctx_;
    FolderSync& sync_;
    std::atomic<unsigned> generation_{0};

    // Of the round in progress; only the thread that polls touches them.
    std::string watch_folder_;  // the trimmed text of the form's watch folder, as the scan uses it
    SettlingFiles settling_;
    std::optional<TimePoint> full_scan_due_;
};

}  // namespace orvanta
