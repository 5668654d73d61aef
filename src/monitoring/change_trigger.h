#pragma once

#include <atomic>
#include <mutex>
#include <stop_token>
#include <vector>

#include "monitoring/watch_session.h"

namespace orvanta {

struct AgentContext;

// Monitoring's quick path: while monitoring is on, files the folder watcher reports are sent
// within seconds instead of at the next cycle (see WatchSession), through FolderSync's pass over
// the changed paths, which makes the scan's decision for each; the runtime runs it, never beside
// a scan. The periodic cycle stays the safety net: when the system drops changes a full scan
// follows, and when the folder cannot be watched one line says so and the cycle carries on alone.
// The runtime owns it and the thread that runs it.
class ChangeTrigger {
public:
    // `monitoring_on` is the mode's switch, which its owner turns; `runs` run what the sessions
    // find due.
    ChangeTrigger(AgentContext& ctx, const std::atomic<bool>& monitoring_on, UploadRuns runs);

    ChangeTrigger(const ChangeTrigger&) = delete;
    ChangeTrigger& operator=(const ChangeTrigger&) = delete;

    // Claims the trigger for a new monitoring start, before its thread starts: the thread of an
    // earlier start ends at its next round (within a second).
    unsigned begin_run();

    // The body of the thread begin_run() was called for: watches the watch folder and runs
    // passes until monitoring stops, a later start takes over, the stop is asked for or the
    // watcher fails.
    void run(unsigned run, std::stop_token stop);

    // Ends the watcher's wait of every running thread at once, so that a stop asked for is seen
    // now rather than after the wait's second; any thread, after the request.
    void wake();

private:
    void enlist(WatchSession& session);
    void delist(WatchSession& session);

    AgentContext& ctx_;
    const std::atomic<bool>& monitoring_on_;
    UploadRuns runs_;
    std::atomic<unsigned> generation_{0};
    // The sessions of the running threads (a thread of an earlier start may still be finishing
    // its pass): wake() reaches them here instead of through a std::stop_callback, whose
    // removal MinGW's libstdc++ 12 can hang in for ever when the stop is being asked for at
    // that moment.
    std::mutex sessions_mutex_;
    std::vector<WatchSession*> sessions_;
};

}  // namespace orvanta
