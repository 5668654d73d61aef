#pragma once

#include <functional>
#include <mutex>

namespace orvanta {

// Where a stop the process hears (a signal, Ctrl+C, the service manager, --close-running) goes:
// to the agent once it exists, and at once to an agent built after the stop was heard, so an
// early stop is never the default "end now" nor lost. Any thread.
class StopRoute {
public:
    void stop() {
        const std::lock_guard lock(mutex_);
        asked_ = true;
        if (target_) target_();
    }

    // Sends stops to `target` from now on (an empty one: nowhere, the agent is going away).
    void route(std::function<void()> target) {
        const std::lock_guard lock(mutex_);
        target_ = std::move(target);
        if (target_ && asked_) target_();
    }

private:
    // Held while the target runs, so a target is never called once it has been taken away.
    std::mutex mutex_;
    std::function<void()> target_;
    bool asked_ = false;
};

}  // namespace orvanta
