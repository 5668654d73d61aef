#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string_view>

namespace orvanta {

struct AgentContext;

// The three operations one monitoring cycle runs, in this order. An empty one is passed over.
// Each is given the monitoring thread's stop token: the agent stopping ends a scan between two
// files, while "Parar Monitoramento" lets the cycle finish. They never throw: the runtime gives
// them, running each on its guarded path.
struct MonitoringPhases {
    std::function<void(std::stop_token)> sync;          // one folder synchronisation
    std::function<void(std::stop_token)> gfe;           // one CT-e delivery run
    std::function<void(std::stop_token)> update_check;  // one update check
};

// The pause between cycles for the interval field's text: a base-10 integer with an optional
// sign, white space around it allowed; anything else is 60. A number too large for the type
// reads as the largest one (a pause that in practice only a stop ends).
long long interval_seconds(std::string_view text);

// Monitoring mode's schedule: cycles of upload, CT-e delivery and the daily update check, each
// followed by a pause of the configured interval, until monitoring is turned off or the thread's
// stop is asked for. The runtime owns it, the thread that runs it and the phases it runs.
//
// Only one monitoring thread ever runs cycles. A start while an earlier thread has not yet seen
// the stop makes that thread end at its next test of the flag (at the start of a cycle and before
// each second of the pause), and the new thread begins its first cycle only once it has ended,
// so no phase ever runs twice at once.
class MonitoringLoop {
public:
    // `monitoring_on` is the mode's switch, which its owner turns.
    MonitoringLoop(AgentContext& ctx, const std::atomic<bool>& monitoring_on, MonitoringPhases phases);

    MonitoringLoop(const MonitoringLoop&) = delete;
    MonitoringLoop& operator=(const MonitoringLoop&) = delete;

    // Claims the loop for a new monitoring thread, before that thread starts: a thread of an
    // earlier start gives way at its next test. Monitoring must be on first.
    unsigned begin_run();

    // The body of the thread begin_run() was called for: waits for an earlier thread to leave,
    // then repeats cycles while monitoring is on, no later start has taken over and no stop is
    // asked for; returns when monitoring has stopped.
    void run_loop(unsigned run, std::stop_token stop);

    // Ends the wait of a thread whose stop has been asked for; any thread, after the request.
    void wake();

private:
    bool keep_going(unsigned generation, const std::stop_token& stop) const;
    void run_cycle(const std::stop_token& stop);
    void run_update_step(const std::stop_token& stop);

    AgentContext& ctx_;
    const std::atomic<bool>& monitoring_on_;
    MonitoringPhases phases_;

    // Which start the running thread belongs to; a thread of an earlier start gives way.
    std::atomic<unsigned> generation_{0};
    // Guards cycling_ and the hand-over between an earlier start's thread and a later one's.
    std::mutex mutex_;
    // A plain condition variable woken by wake(), not one that waits on the stop token: that
    // wait registers a stop callback, and MinGW's libstdc++ 12 can hang for ever in the
    // callback's removal when the stop is being asked for at that moment.
    std::condition_variable changed_;
    bool cycling_ = false;  // a thread is between its first test and its return
};

}  // namespace orvanta
