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

namespace orvanta {

class AgentCore;

// The short Portuguese name of an operation, as its "Erro critico em ..." line says it.
std::string_view operation_name(Operation operation);

// How a run asked of the runtime went.
enum class RunOutcome {
    Refused,    // one of the same kind was running (or the runtime is stopped): nothing ran
    Completed,  // the operation returned; its own lines say how it went
    Failed,     // a failure escaped it, logged as "Erro critico em {operacao}: {erro}"
    Stopped,    // it ended early because the runtime was stopped
};

// Runs the agent: the one owner of its threads. Each one-shot operation runs at most once at a
// time per kind (a second ask while one runs is refused, as a disabled button would); monitoring
// runs on a thread of its own; the start-up update check too. Whatever leaves an operation
// becomes one log line, never silence, and the host hears the start and the end of every run
// however it ends. stop() asks every thread to stop (uploads, downloads and CT-e deliveries end
// between two files) and waits for them. Toolkit-free; the window, the headless service and the
// command line are its hosts.
class AgentRuntime {
public:
    AgentRuntime(AgentCore& core, AgentEvents& events);

    // Stops and waits, as stop() does.
    ~AgentRuntime();

    AgentRuntime(const AgentRuntime&) = delete;
    AgentRuntime& operator=(const AgentRuntime&) = delete;

    // Starts the operation on a worker thread and returns at once; false when one of its kind
    // is still running or the runtime is stopped. operation_started is heard before this
    // returns, on the calling thread; operation_ended from the worker as it leaves.
    bool start(Operation operation);

    // Runs the operation on the calling thread, with the same exclusion, events and failure
    // lines as start(); for a host that does one thing and ends.
    RunOutcome run_now(Operation operation);

    // Monitoring mode: sets is_running, applies the daily counter reset, starts the monitoring
    // thread and beside it the thread of the folder watcher's passes, and logs it. The stop
    // clears is_running: the cycle's thread ends after its current cycle (or within a second of
    // its pause), the watcher's after its current pass, and neither is waited for.
    void start_monitoring();
    void stop_monitoring();

    // The one update check of the agent's start, on a thread of its own. The future is ready
    // once it has ended (at once when no thread could be started).
    std::shared_future<void> start_startup_update_check();

    // The agent must go (for instance after a replacement was launched): monitoring ends and
    // the host hears shutdown_requested. The host then ends, calling stop() on its way out.
    void request_shutdown();

    // Asks every thread to stop and waits for them; afterwards nothing starts any more.
    void stop();

    // The same without waiting, from any thread (a signal's): each run ends between two files, a
    // request under way abandoned, and run_now returns Stopped.
    void request_stop() { request_stop_all(); }

    // The same with a limit, for a host that is leaving anyway: true when every thread ended
    // within it (and was joined), false when some is still inside one file's request.
    bool stop_for(std::chrono::milliseconds limit);

private:
    struct Monitor {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    // Starts one of monitoring's threads (the cycle, the watcher's passes); the caller holds
    // mutex_. False when no thread could be started.
    bool start_monitor(std::function<void(std::stop_token)> body);
    bool claim(Operation operation);
    void release(Operation operation);
    RunOutcome run_guarded(Operation operation, const std::stop_token& stop);
    void perform(Operation operation, const std::stop_token& stop);

    AgentCore& core_;
    AgentEvents& events_;

    void request_stop_all();
    void thread_ended();

    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;  // threads started and not yet at the end of their body
    bool stopped_ = false;
    std::array<bool, kOperationCount> busy_{};           // per Operation: a run accepted and not ended
    std::array<std::jthread, kOperationCount> workers_;  // per Operation: the latest worker
    std::vector<Monitor> monitors_;  // the current monitoring threads (cycle, passes) and any leaving ones
    std::jthread startup_check_;
    std::stop_source calling_threads_;  // what run_now's operations see
};

}  // namespace orvanta
