#pragma once

// Timing helpers shared by the benchmarks: wall time of one run, the median of rounds, rounds
// that alternate their order, and ratios taken per round.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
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

// The median of per-round figures with their smallest and largest: a spread that says how much
// the shared machine moved the figure.
struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// a[i] / b[i] for each round: a ratio taken within one round compares runs that met the same
// load, which a ratio of two medians does not.
inline std::vector<double> per_round_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
    return out;
}

// Runs the steps of one round, forward in even rounds and backward in odd ones, so no step is
// always the one that finds the caches warm or the disk busy with the previous one's writes.
inline void run_alternating(int round, const std::vector<std::function<void()>>& steps) {
    if (round % 2 == 0) {
        for (const auto& step : steps) step();
    } else {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
    }
}

}  // namespace orvanta::bench

#include <sys/resource.h>
#include <unistd.h>

namespace orvanta::bench {

// Marks where a measured step begins and ends in a system-call trace: bench/count_calls counts
// only the calls made between the marks of a label. An access() of a path that cannot exist
// costs next to nothing and shows in the trace with its label.
inline void mark(const std::string& label, bool begin) {
    const std::string path = "/orvanta-bench-mark/" + label + (begin ? "/begin" : "/end");
    (void)::access(path.c_str(), F_OK);
}

// Has the system write back everything earlier steps left in the page cache, before a timed step
// whose own writes are forced to the disk. Otherwise the first step of a round pays for the
// writeback of whatever ran before it: with the order alternating, the agent's rounds and the
// floor's came out about a tenth apart depending on which went first.
inline void settle_disk() {
    ::sync();
}

// Processor time (user and system) the calling thread has used so far. Unlike the wall time it
// does not grow while the thread waits for the disk or for another thread, so it moves far less
// with the shared machine's load: beside a time it shows how much work each contender did.
inline double thread_cpu_seconds() {
    rusage use{};
    ::getrusage(RUSAGE_THREAD, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Runs a step between its marks.
inline void marked(const std::string& label, const std::function<void()>& step) {
    mark(label, true);
    step();
    mark(label, false);
}

}  // namespace orvanta::bench
