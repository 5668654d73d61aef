#pragma once

#include <thread>

#include "core/clock.h"
#include "platform/platform.h"

namespace orvanta {

// The real clock: system time, broken down in the machine's local time zone.
class SystemClock final : public Clock {
public:
    explicit SystemClock(const Platform& platform) : platform_(platform) {}

    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }

    std::tm local_now() const override {
        return platform_.to_local_tm(std::chrono::system_clock::to_time_t(now()));
    }

    void sleep_for(std::chrono::milliseconds duration) const override {
        std::this_thread::sleep_for(duration);
    }

private:
    const Platform& platform_;
};

}  // namespace orvanta
