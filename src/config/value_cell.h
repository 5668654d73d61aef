#pragma once

#include <mutex>
#include <utility>

namespace orvanta {

// A value that one thread (the UI thread) writes and any thread reads whole. A read never sees
// half of a write, and copies out so the caller holds no lock while it works with the value.
template <typename T>
class ValueCell {
public:
    explicit ValueCell(T initial = T{}) : value_(std::move(initial)) {}

    ValueCell(const ValueCell&) = delete;
    ValueCell& operator=(const ValueCell&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace orvanta
