#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "core/ui_poster.h"

namespace orvanta::testing {

// Runs every posted function at once on the posting thread, under one mutex so that functions
// posted from several threads never run at the same time (as on a real UI thread). Remembers
// the delay each post asked for.
class ImmediatePoster final : public UiPoster {
public:
    void post(std::function<void()> fn, int delay_ms = 0) override;
    int posts() const { return posts_.load(); }
    std::vector<int> delays() const;

private:
    std::recursive_mutex run_mutex_;
    std::atomic<int> posts_{0};
    mutable std::mutex delays_mutex_;
    std::vector<int> delays_;
};

}  // namespace orvanta::testing
