/*
 * Runs a posted function before post() returns, recording the requested delay without waiting for
 * it.
 */
#include "support/immediate_poster.h"

namespace orvanta::testing {

void ImmediatePoster::post(std::function<void()> fn, int delay_ms) {
    ++posts_;
    {
        std::lock_guard lock(delays_mutex_);
        delays_.push_back(delay_ms);
    }
    // The mutex is recursive so that a posted function can post again.
    std::lock_guard lock(run_mutex_);
    fn();
}

std::vector<int> ImmediatePoster::delays() const {
    std::lock_guard lock(delays_mutex_);
    return delays_;
}

}  // namespace orvanta::testing
