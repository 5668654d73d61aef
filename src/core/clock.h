#pragma once

#include <atomic>
#include <chrono>
#include <ctime>

namespace orvanta {

// The agent's one source of "now". Everything that stamps, names or compares by date asks a
// Clock, so tests can pin the time exactly.
class Clock {
public:
    virtual ~Clock() = default;

    // The current instant (UTC-based system time).
    virtual std::chrono::system_clock::time_point now() const = 0;

    // The same instant broken down in the machine's local time zone.
    virtual std::tm local_now() const = 0;

    // Blocks the calling thread for a while. Loops pause through here, so tests run them
    // without real waits.
    virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
};

// A clock that never moves unless told to; for tests and benchmarks.
class FixedClock final : public Clock {
public:
    FixedClock(std::chrono::system_clock::time_point instant, const std::tm& local)
        : instant_(instant), local_(local) {}
    FixedClock(const FixedClock& other)
        : instant_(other.instant_), local_(other.local_), slept_ms_(other.slept_ms_.load()) {}
    FixedClock& operator=(const FixedClock& other) {
        instant_ = other.instant_;
        local_ = other.local_;
        slept_ms_ = other.slept_ms_.load();
        return *this;
    }

    std::chrono::system_clock::time_point now() const override { return instant_; }
    std::tm local_now() const override { return local_; }

    // Returns at once; the time asked for is added up so tests can see how long a loop paused.
    void sleep_for(std::chrono::milliseconds duration) const override { slept_ms_ += duration.count(); }
    std::chrono::milliseconds slept() const { return std::chrono::milliseconds(slept_ms_.load()); }

    void set(std::chrono::system_clock::time_point instant, const std::tm& local) {
        instant_ = instant;
        local_ = local;
    }

private:
    std::chrono::system_clock::time_point instant_;
    std::tm local_;
    mutable std::atomic<long long> slept_ms_{0};
};

// Builds a std::tm from calendar fields; tm_wday/tm_yday are left at zero (nothing here reads them).
std::tm make_local_tm(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace orvanta
