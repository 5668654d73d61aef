#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace orvanta {

// Hears the system ask the process to end, for the modes without a window: SIGINT and SIGTERM on
// POSIX; Ctrl+C, Ctrl+Break, closing the console, log-off and shutdown on Windows. on_stop runs
// once, on a thread of the platform's (never inside a signal handler), so it may log and wait.
// While an instance lives the default handling (ending the process at once) is off, so the agent
// can end between two files instead.
class StopRequests {
public:
    explicit StopRequests(std::function<void()> on_stop);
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

}  // namespace orvanta
