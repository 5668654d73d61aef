#pragma once

// Timing helpers shared by the benchmarks: wall time of one run, and the median of rounds.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace orvanta::bench {

inline double seconds_of(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace orvanta::bench
