#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "monitoring/settling_files.h"

namespace orvanta {

struct AgentContext;
class FolderWatcher;

// What a watch session has run for what it finds: the full scan owed after lost changes, and a
// pass over files that have settled (FolderSync's, through the runtime's guarded path). Neither
// throws: a failure is the runtime's one line.
struct UploadRuns {
    std::function<void(const std::stop_token&)> scan;
    std::function<void(std::span<const std::string>, const std::stop_token&)> pass;
};

// One watch of the watch folder, for one monitoring start: the system's watcher, the files
// waiting to settle and a full scan owed after lost changes. Settled XML files go to the pass
// over changed paths; a folder that arrives whole has its files looked for,
// since they may have come before anyone watched it. Only the thread that polls uses it.
class WatchSession {
public:
    // Watches the watch folder the form shows (trimmed, as the scan reads it). When the system
    // cannot, one line says so and watching() is false.
    WatchSession(AgentContext& ctx, UploadRuns runs);
    ~WatchSession();

    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    bool watching() const { return watcher_ != nullptr; }

    // One round: waits for the watcher until the next file may have settled (a second at most),
    // takes what it reports and runs what is due: the full scan owed after lost changes, or a
    // pass over the files that have settled. False once the watcher has failed (its line is
    // logged) or a stop ended the round.
    bool poll(const std::stop_token& stop);

    // Ends a wait of poll() at once; any thread.
    void wake();

private:
    using TimePoint = SettlingFiles::TimePoint;

    // False when the watcher reported its failure.
    bool take_changes(TimePoint now);
    void run_due(TimePoint now, const std::stop_token& stop);
    void log_unavailable(const std::string& why);

    AgentContext& ctx_;
    UploadRuns runs_;
    std::string watch_folder_;
    std::unique_ptr<FolderWatcher> watcher_;
    SettlingFiles settling_;
    std::optional<TimePoint> full_scan_due_;
};

}  // namespace orvanta
