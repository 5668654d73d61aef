#include "agent/agent_runtime.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "agent/agent_core.h"
#include "core/agent_events.h"
#include "core/cancellation.h"
#include "core/failure_text.h"
#include "download/document_download.h"
#include "gfe/gfe_delivery.h"
#include "monitoring/change_trigger.h"
#include "monitoring/monitoring_loop.h"
#include "report/month_close.h"
#include "update/updater.h"
#include "upload/folder_sync.h"

namespace orvanta {

namespace {

std::size_t slot(Operation operation) {
    return static_cast<std::size_t>(operation);
}

// Hears the end of a run however the run leaves, thrown failures included.
class EndOfRun {
public:
    EndOfRun(std::function<void()> end) : end_(std::move(end)) {}
    ~EndOfRun() {
        try {
            end_();
        } catch (...) {
        }
    }
    EndOfRun(const EndOfRun&) = delete;
    EndOfRun& operator=(const EndOfRun&) = delete;

private:
    std::function<void()> end_;
};

}  // namespace

std::string_view operation_name(Operation operation) {
    switch (operation) {
        case Operation::Upload:
            return "envio";
        case Operation::Download:
            return "download";
        case Operation::GfeDelivery:
            return "GFE";
        case Operation::UpdateCheck:
            return "verificacao de atualizacao";
        case Operation::Report:
            return "relatorio";
    }
    return "operacao";
}

AgentRuntime::AgentRuntime(AgentCore& core, AgentEvents& events) : core_(core), events_(events) {}

AgentRuntime::~AgentRuntime() {
    stop();
}

bool AgentRuntime::claim(Operation operation) {
    std::lock_guard lock(mutex_);
    if (stopped_ || busy_[slot(operation)]) return false;
    busy_[slot(operation)] = true;
    return true;
}

void AgentRuntime::release(Operation operation) {
    {
        std::lock_guard lock(mutex_);
        busy_[slot(operation)] = false;
    }
    // Freed before the host hears the end, so a host that offers the operation again at once
    // (a button given back) is never refused.
    events_.operation_ended(operation);
}

void AgentRuntime::perform(Operation operation, const std::stop_token& stop) {
    switch (operation) {
        case Operation::Upload:
            core_.folder_sync().do_sync(stop);
            return;
        case Operation::Download:
            core_.document_download().do_download_notas(stop);
            return;
        case Operation::GfeDelivery:
            core_.gfe().do_gfe_sync(stop);
            return;
        case Operation::UpdateCheck:
            core_.updater().check_for_update(stop);
            return;
        case Operation::Report:
            core_.month_close().prepare_report(stop);
            return;
    }
}

RunOutcome AgentRuntime::run_guarded(Operation operation, const std::stop_token& stop) {
    try {
        // The success flag is not an outcome: an update check that finds nothing new returns
        // false, and each operation has already said in its lines what went wrong.
        perform(operation, stop);
        return stop.stop_requested() ? RunOutcome::Stopped : RunOutcome::Completed;
    } catch (const StopRequested&) {
        return RunOutcome::Stopped;
    } catch (...) {
        core_.log.log("Erro critico em " + std::string(operation_name(operation)) + ": " +
                      failure_text(std::current_exception()));
        return RunOutcome::Failed;
    }
}

bool AgentRuntime::start(Operation operation) {
    if (!claim(operation)) return false;
    events_.operation_started(operation);
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        release(operation);
        return false;
    }
    // The worker before this one has released its slot, but it may still be ending: it takes
    // this lock once more to say so (thread_ended). It is collected after the lock is let go;
    // joining it here would wait for a thread that waits for us.
    std::jthread previous;
    try {
        ++running_;
        previous =
            std::exchange(workers_[slot(operation)], std::jthread([this, operation](std::stop_token stop) {
                              EndOfRun end([this, operation] {
                                  release(operation);
                                  thread_ended();
                              });
                              run_guarded(operation, stop);
                          }));
    } catch (...) {
        --running_;
        // No thread could be started: nothing ran, and the host gets the operation back.
        lock.unlock();
        release(operation);
        return false;
    }
    lock.unlock();
    if (previous.joinable()) previous.join();
    return true;
}

RunOutcome AgentRuntime::run_now(Operation operation) {
    if (!claim(operation)) return RunOutcome::Refused;
    events_.operation_started(operation);
    EndOfRun end([this, operation] { release(operation); });
    return run_guarded(operation, calling_threads_.get_token());
}

void AgentRuntime::start_monitoring() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
    }
    core_.is_running = true;
    events_.monitoring_changed(true);
    if (core_.config.check_daily_reset()) events_.counters_changed();

    std::unique_lock lock(mutex_);
    if (stopped_) return;
    // A thread of an earlier start that has ended is collected; one still finishing its cycle
    // is left to end by itself (the new one waits for it inside the loop).
    std::erase_if(monitors_, [](const Monitor& m) { return m.done->load(); });
    const unsigned run = core_.monitoring().begin_run();
    const unsigned trigger_run = core_.change_trigger().begin_run();
    // No thread: monitoring shows as on and does nothing; the user can stop and start it.
    if (start_monitor([this, run](std::stop_token stop) { core_.monitoring().run_loop(run, stop); })) {
        // Without its thread the cycle still sends everything, only later.
        start_monitor([this, trigger_run](std::stop_token stop) {
            try {
                core_.change_trigger().run(trigger_run, stop);
            } catch (const StopRequested&) {
            } catch (...) {
                core_.log.log("Erro critico no envio imediato: " + failure_text(std::current_exception()));
            }
        });
    }
    lock.unlock();
    core_.log.log("Monitoramento automatico em segundo plano iniciado.");
}

bool AgentRuntime::start_monitor(std::function<void(std::stop_token)> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        ++running_;
        monitors_.push_back(
            Monitor{done, std::jthread([this, done, body = std::move(body)](std::stop_token stop) {
                        EndOfRun end([this, done] {
                            *done = true;
                            thread_ended();
                        });
                        body(stop);
                    })});
        return true;
    } catch (...) {
        --running_;
        return false;
    }
}

void AgentRuntime::stop_monitoring() {
    // The monitoring thread is not waited for: it sees the flag at its next test and ends.
    core_.is_running = false;
    events_.monitoring_changed(false);
    core_.log.log("Monitoramento interrompido.");
}

std::shared_future<void> AgentRuntime::start_startup_update_check() {
    std::promise<void> done;
    std::shared_future<void> ended = done.get_future().share();
    std::lock_guard lock(mutex_);
    if (stopped_) return ended;  // the broken promise leaves the future ready
    try {
        ++running_;
        // Not one of the button's runs: the button stays usable meanwhile, as it always was.
        startup_check_ = std::jthread([this, done = std::move(done)](std::stop_token stop) mutable {
            EndOfRun end([this] { thread_ended(); });
            try {
                core_.updater().check_for_update(stop);
            } catch (const StopRequested&) {
            } catch (...) {
                core_.log.log("Erro critico em " + std::string(operation_name(Operation::UpdateCheck)) +
                              ": " + failure_text(std::current_exception()));
            }
            done.set_value();
        });
    } catch (...) {
        --running_;
        // No thread could be started: the agent runs on, and the next check will come.
    }
    return ended;
}

void AgentRuntime::request_shutdown() {
    core_.is_running = false;
    events_.shutdown_requested();
}

void AgentRuntime::thread_ended() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    ended_.notify_all();
}

void AgentRuntime::request_stop_all() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        calling_threads_.request_stop();
        for (std::jthread& worker : workers_) worker.request_stop();
        for (Monitor& monitor : monitors_) monitor.thread.request_stop();
        startup_check_.request_stop();
    }
    // The monitoring threads' waits are ended here rather than by stop callbacks (see
    // MonitoringLoop and ChangeTrigger); the others only test their tokens.
    core_.monitoring().wake();
    core_.change_trigger().wake();
}

void AgentRuntime::stop() {
    request_stop_all();
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        for (std::jthread& worker : workers_) threads.push_back(std::move(worker));
        for (Monitor& monitor : monitors_) threads.push_back(std::move(monitor.thread));
        monitors_.clear();
        threads.push_back(std::move(startup_check_));
    }
    // Joined outside the lock: a worker takes it once more to give its slot back.
    for (std::jthread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

bool AgentRuntime::stop_for(std::chrono::milliseconds limit) {
    request_stop_all();
    {
        std::unique_lock lock(mutex_);
        if (!ended_.wait_for(lock, limit, [this] { return running_ == 0; })) return false;
    }
    stop();
    return true;
}

}  // namespace orvanta
