#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace orvanta {

// Hears the system ask the process to end, for the modes without a window: SIGINT and SIGTERM on
// POSIX; Ctrl+C, Ctrl+Break, closing the console, log-off and shutdown on Windows. on_stop runs
// once, on a thread of the platform's (never inside a signal handler), so it may log and wait.
// While an instance lives the default handling (ending the process at once) is off, so the agent
// can end between two files instead.
//
// Given the working folder, it also hears ask_folder_agent_to_stop for that folder (on POSIX
// that is SIGTERM already; on Windows an event named after the folder).
class StopRequests {
public:
    explicit StopRequests(std::function<void()> on_stop, const std::filesystem::path& folder = {});
    ~StopRequests();

    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // The same as a request from the system (a service stop comes in this way). Any thread.
    void request();

    // Whether a stop has been asked for.
    bool requested() const { return fired_.load(); }

    struct Watcher;  // the per-system part

private:
    void fire();

    std::function<void()> on_stop_;
    std::atomic<bool> fired_{false};
    std::unique_ptr<Watcher> watcher_;
};

// Asks the agent without a window that holds folder's lock (FolderLock) to stop, as a stop from
// the system would: it ends between two files. Only an agent of this same user is asked. True
// when the request was delivered; false when no such agent listens (none there, one still
// starting, a window, another user's).
bool ask_folder_agent_to_stop(const std::filesystem::path& folder);

}  // namespace orvanta
