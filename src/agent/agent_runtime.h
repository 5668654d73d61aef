#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "core/agent_events.h"
#include "core/operation_result.h"
#include "monitoring/change_trigger.h"
#include "monitoring/monitoring_loop.h"

namespace orvanta {

class AgentCore;

// The short Portuguese name of an operation, as its "Erro critico em ..." line says it.
std::string_view operation_name(Operation operation);

// How a run asked of the runtime went.
enum class RunOutcome {
    Refused,    // one of the same kind was asked and has not ended (or the runtime is stopped)
    Completed,  // the operation returned; its result says what it did
    Failed,     // a failure escaped it, logged as "Erro critico em {operacao}: {erro}"
    Stopped,    // it ended early because the runtime was stopped
};

// A run's outcome and what the operation did.
struct RunResult {
    RunOutcome outcome = RunOutcome::Refused;
    OperationResult result;
};

// Runs the agent: the one owner of its threads and the one place its work runs. Every run of an
// operation, whoever asks for it (a button, the command line, the monitoring cycle's phases, the
// folder watcher's passes, the start-up update check), goes through one guarded path: runs of
// one kind never overlap (a run waits for the one under way), whatever escapes a run becomes one
// line "Erro critico em {operacao}: {erro}", and a stop ends it between two files with its
// request abandoned. A host asks for a run with start() or run_now(), and hears its start and its
// end (with the result) however it ends; a second ask of a kind not yet ended is refused, as a
// disabled button would. The runtime also owns monitoring mode: its on/off state, the cycle's
// thread and the watcher's. Toolkit-free; the window, the headless service and the command line
// are its hosts.
class AgentRuntime {
public:
    AgentRuntime(AgentCore& core, AgentEvents& events);

    // Stops and waits, as stop() does.
    ~AgentRuntime();

    AgentRuntime(const AgentRuntime&) = delete;
    AgentRuntime& operator=(const AgentRuntime&) = delete;

    // Starts the run on a worker thread and returns at once; false when one of its kind asked
    // earlier has not ended, or the runtime is stopped. operation_started is heard before this
    // returns, on the calling thread; operation_ended from the worker as it leaves.
    bool start(OperationRequest request);

    // Runs it on the calling thread, with the same exclusion, events and failure lines as
    // start(); for a host that does one thing and ends.
    RunResult run_now(OperationRequest request);

    // Monitoring mode: turns it on, applies the daily counter reset, starts the cycle's thread
    // and beside it the thread of the folder watcher's passes, and logs it. The stop turns it
    // off: the cycle's thread ends after its current cycle (or within a second of its pause), the
    // watcher's after its current pass, and neither is waited for.
    void start_monitoring();
    void stop_monitoring();
    bool monitoring_on() const { return monitoring_on_.load(); }

    // The one update check of the agent's start, on a thread of its own and without the host's
    // start and end events (the button stays usable; pressed meanwhile, its check waits for this
    // one). The future is ready once it has ended (at once when no thread could be started).
    std::shared_future<void> start_startup_update_check();

    // Asks every thread to stop and waits for them; afterwards nothing starts any more.
    void stop();

    // The same without waiting, from any thread (a signal's): each run ends between two files, a
    // request under way abandoned, and run_now returns Stopped.
    void request_stop();

    // The same with a limit, for a host that is leaving anyway: true when every thread ended
    // within it (and was joined), false when some is still inside one file's request.
    bool stop_for(std::chrono::milliseconds limit);

    // The folder watcher's work as this runtime runs it (the full scan, the pass over changed
    // files): one upload run at a time, failures as one line. For a watch session.
    UploadRuns upload_runs();

private:
    using Body = std::function<OperationResult(const std::stop_token&)>;

    struct Monitor {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    // Starts one of monitoring's threads (the cycle, the watcher's passes); the caller holds
    // mutex_. False when no thread could be started.
    bool start_monitor(std::function<void(std::stop_token)> body);
    bool ask(Operation operation);
    void answer(Operation operation, const OperationResult& result);
    RunResult run_asked(const OperationRequest& request, const std::stop_token& stop);
    // The guarded path: waits for the kind's turn, runs the body, turns what escapes into its
    // line, and acts on what the result asks of the agent (a replacement launched: it must go).
    RunResult run_in_turn(Operation kind, std::string_view name, const Body& body,
                          const std::stop_token& stop);
    bool take_turn(Operation kind, const std::stop_token& stop);
    void give_turn(Operation kind);
    Body body_of(const OperationRequest& request);
    MonitoringPhases monitoring_phases();
    void end_for_replacement();

    AgentCore& core_;
    AgentEvents& events_;

    void thread_ended();

    // Guards everything below it; never held while a run, a join or an event runs.
    std::mutex mutex_;
    std::condition_variable changed_;  // a thread ended, a turn was given back, or a stop came
    int running_ = 0;                  // threads started and not yet at the end of their body
    bool stopped_ = false;
    std::array<bool, kOperationCount> asked_{};          // per Operation: a host's run not yet ended
    std::array<bool, kOperationCount> in_turn_{};        // per Operation: a run under way
    std::array<std::jthread, kOperationCount> workers_;  // per Operation: the latest worker
    std::vector<Monitor> monitors_;  // the current monitoring threads (cycle, passes) and any leaving ones
    std::jthread startup_check_;
    std::stop_source calling_threads_;  // what run_now's operations see

    std::atomic<bool> monitoring_on_{false};
    MonitoringLoop monitoring_;
    ChangeTrigger change_trigger_;
};

}  // namespace orvanta
