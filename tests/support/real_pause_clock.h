#pragma once

#include <thread>

#include "core/clock.h"

namespace orvanta::testing {

// A fixed "now" whose pauses really pass: for window tests in which a monitoring thread runs
// and must idle between cycles rather than spin.
class RealPauseClock final : public Clock {
public:
    explicit RealPauseClock(const FixedClock& time) : time_(time) {}

    std::chrono::system_clock::time_point now() const override { return time_.now(); }
    std::tm local_now() const override { return time_.local_now(); }
    void sleep_for(std::chrono::milliseconds duration) const override {
        std::this_thread::sleep_for(duration);
    }

private:
    FixedClock time_;
};

}  // namespace orvanta::testing
