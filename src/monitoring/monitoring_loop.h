#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>

namespace orvanta {

struct AgentContext;

// The three operations one monitoring cycle runs, in this order. An empty one is passed over.
struct MonitoringPhases {
    std::function<void()> sync;          // one folder synchronisation
    std::function<void()> gfe;           // one CT-e delivery run
    std::function<void()> update_check;  // one update check
};

// The pause between cycles for the interval field's text: a base-10 integer with an optional
// sign, white space around it allowed; anything else is 60. A number too large for the type
// reads as the largest one (a pause that in practice only a stop ends).
long long interval_seconds(std::string_view text);

// Monitoring mode's background work: cycles of upload, CT-e delivery and the daily update
// check, each followed by a pause of the configured interval, until is_running clears.
//
// Only one monitoring thread ever runs cycles. A start while an earlier thread has not yet seen
// the stop makes that thread end at its next test of the flag (at the start of a cycle and before
// each second of the pause), and the new thread begins its first cycle only once it has ended,
// so no phase ever runs twice at once.
class MonitoringLoop {
public:
    MonitoringLoop(AgentContext& ctx, MonitoringPhases phases);

    // Ends the running thread at its next test and waits for it: the thread works on objects
    // that are going away. The agent itself is never destroyed while the process runs.
    ~MonitoringLoop();

    MonitoringLoop(const MonitoringLoop&) = delete;
    MonitoringLoop& operator=(const MonitoringLoop&) = delete;

    // Starts a monitoring thread that does not keep the process alive; is_running must be set
    // first. Returns at once.
    void start();

    // The body of the monitoring thread: repeats cycles while is_running is set and no later
    // start has taken over; returns when monitoring has stopped.
    void run_loop();

private:
    void run_loop(unsigned generation);
    void thread_body(unsigned generation);
    bool keep_going(unsigned generation) const;
    void run_cycle();
    void run_phase(const std::function<void()>& phase, std::string_view failure_line);
    void run_update_step();

    AgentContext& ctx_;
    MonitoringPhases phases_;

    // Which start the running thread belongs to; a thread of an earlier start gives way.
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cycling_ = false;  // a thread is between its first test and its return
    int threads_ = 0;       // threads started and not yet finished
};

}  // namespace orvanta
