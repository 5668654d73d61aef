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
#include "report/month_close.h"
#include "update/updater.h"
#include "upload/folder_sync.h"

namespace orvanta {

namespace {

std::size_t slot(Operation operation) {
    return static_cast<std::size_t>(operation);
}

// The watcher's passes are uploads: they take the upload's turn, under a name of their own.
constexpr std::string_view kPassName = "envio imediato";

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

AgentRuntime::AgentRuntime(AgentCore& core, AgentEvents& events)
    : core_(core),
      events_(events),
      monitoring_(core.context, monitoring_on_, monitoring_phases()),
      change_trigger_(core.context, monitoring_on_, upload_runs()) {}

AgentRuntime::~AgentRuntime() {
    stop();
}

AgentRuntime::Body AgentRuntime::body_of(const OperationRequest& request) {
    switch (request.operation) {
        case Operation::Upload:
            return [this](const std::stop_token& stop) { return core_.folder_sync().do_sync(stop); };
        case Operation::Download:
            return [this](const std::stop_token& stop) {
                return core_.document_download().do_download_notas(stop);
            };
        case Operation::GfeDelivery:
            return [this](const std::stop_token& stop) { return core_.gfe().do_gfe_sync(stop); };
        case Operation::UpdateCheck:
            return [this](const std::stop_token& stop) { return core_.updater().check_for_update(stop); };
        case Operation::Report:
            return [this, month = request.month](const std::stop_token& stop) {
                return core_.month_close().prepare_report(month, stop);
            };
    }
    return [](const std::stop_token&) { return OperationResult{}; };
}

MonitoringPhases AgentRuntime::monitoring_phases() {
    const auto phase = [this](Operation kind) {
        return [this, kind](std::stop_token stop) {
            run_in_turn(kind, operation_name(kind), body_of(kind), stop);
        };
    };
    return {phase(Operation::Upload), phase(Operation::GfeDelivery), phase(Operation::UpdateCheck)};
}

UploadRuns AgentRuntime::upload_runs() {
    return {[this](const std::stop_token& stop) {
                run_in_turn(Operation::Upload, operation_name(Operation::Upload), body_of(Operation::Upload),
                            stop);
            },
            [this](std::span<const std::string> files, const std::stop_token& stop) {
                run_in_turn(
                    Operation::Upload, kPassName,
                    [this, files](const std::stop_token& inner) {
                        return core_.folder_sync().sync_changed_files(files, inner);
                    },
                    stop);
            }};
}

bool AgentRuntime::take_turn(Operation kind, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !in_turn_[slot(kind)] || stop.stop_requested(); });
    if (stop.stop_requested()) return false;
    in_turn_[slot(kind)] = true;
    return true;
}

void AgentRuntime::give_turn(Operation kind) {
    {
        std::lock_guard lock(mutex_);
        in_turn_[slot(kind)] = false;
    }
    changed_.notify_all();
}

RunResult AgentRuntime::run_in_turn(Operation kind, std::string_view name, const Body& body,
                                    const std::stop_token& stop) {
    RunResult run;
    if (!take_turn(kind, stop)) {
        run.outcome = RunOutcome::Stopped;
        run.result.stopped = true;
        return run;
    }
    {
        EndOfRun end([this, kind] { give_turn(kind); });
        try {
            run.result = body(stop);
            run.outcome =
                run.result.stopped || stop.stop_requested() ? RunOutcome::Stopped : RunOutcome::Completed;
        } catch (const StopRequested&) {
            run.outcome = RunOutcome::Stopped;
            run.result.stopped = true;
        } catch (...) {
            core_.log.log("Erro critico em " + std::string(name) + ": " +
                          failure_text(std::current_exception()));
            run.outcome = RunOutcome::Failed;
            run.result.failed += 1;
        }
    }
    if (run.result.replacement_launched) end_for_replacement();
    return run;
}

void AgentRuntime::end_for_replacement() {
    // The agent is committed to its replacement: monitoring ends and the host is asked to go.
    monitoring_on_ = false;
    events_.shutdown_requested();
}

bool AgentRuntime::ask(Operation operation) {
    std::lock_guard lock(mutex_);
    if (stopped_ || asked_[slot(operation)]) return false;
    asked_[slot(operation)] = true;
    return true;
}

void AgentRuntime::answer(Operation operation, const OperationResult& result) {
    {
        std::lock_guard lock(mutex_);
        asked_[slot(operation)] = false;
    }
    // Freed before the host hears the end, so a host that offers the operation again at once
    // (a button given back) is never refused.
    events_.operation_ended(operation, result);
}

RunResult AgentRuntime::run_asked(const OperationRequest& request, const std::stop_token& stop) {
    RunResult run;
    run.outcome = RunOutcome::Failed;
    EndOfRun end([this, &request, &run] { answer(request.operation, run.result); });
    run = run_in_turn(request.operation, operation_name(request.operation), body_of(request), stop);
    return run;
}

bool AgentRuntime::start(OperationRequest request) {
    const Operation operation = request.operation;
    if (!ask(operation)) return false;
    events_.operation_started(operation);
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        answer(operation, OperationResult::run_stopped());
        return false;
    }
    // The worker before this one has been answered, but it may still be ending: it takes this
    // lock once more to say so (thread_ended). It is collected after the lock is let go;
    // joining it here would wait for a thread that waits for us.
    std::jthread previous;
    try {
        ++running_;
        previous = std::exchange(workers_[slot(operation)],
                                 std::jthread([this, request = std::move(request)](std::stop_token stop) {
                                     EndOfRun end([this] { thread_ended(); });
                                     run_asked(request, stop);
                                 }));
    } catch (...) {
        --running_;
        // No thread could be started: nothing ran, and the host gets the operation back.
        lock.unlock();
        answer(operation, OperationResult::run_failed());
        return false;
    }
    lock.unlock();
    if (previous.joinable()) previous.join();
    return true;
}

RunResult AgentRuntime::run_now(OperationRequest request) {
    if (!ask(request.operation)) return {};
    events_.operation_started(request.operation);
    return run_asked(request, calling_threads_.get_token());
}

void AgentRuntime::start_monitoring() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
    }
    monitoring_on_ = true;
    events_.monitoring_changed(true);
    if (core_.config.check_daily_reset()) events_.counters_changed();

    std::unique_lock lock(mutex_);
    if (stopped_) return;
    // A thread of an earlier start that has ended is collected after the lock is let go: it may
    // still be taking this lock to count itself out. One still finishing its cycle is left to
    // end by itself (the new one waits for it inside the loop).
    std::vector<std::jthread> ended;
    std::erase_if(monitors_, [&](Monitor& m) {
        if (!m.done->load()) return false;
        ended.push_back(std::move(m.thread));
        return true;
    });
    const unsigned run = monitoring_.begin_run();
    const unsigned trigger_run = change_trigger_.begin_run();
    // No thread: monitoring shows as on and does nothing; the user can stop and start it.
    if (start_monitor([this, run](std::stop_token stop) { monitoring_.run_loop(run, stop); })) {
        // Without its thread the cycle still sends everything, only later.
        start_monitor([this, trigger_run](std::stop_token stop) {
            // The passes' runs have their own lines; what escapes the watching itself (a folder
            // that cannot be walked) ends the passes, and the cycle goes on alone.
            try {
                change_trigger_.run(trigger_run, stop);
            } catch (...) {
                core_.log.log("Erro critico em " + std::string(kPassName) + ": " +
                              failure_text(std::current_exception()));
            }
        });
    }
    lock.unlock();
    for (std::jthread& thread : ended) thread.join();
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
    // The monitoring thread is not waited for: it sees the switch at its next test and ends.
    monitoring_on_ = false;
    events_.monitoring_changed(false);
    core_.log.log("Monitoramento interrompido.");
}

std::shared_future<void> AgentRuntime::start_startup_update_check() {
    std::promise<void> done;
    std::shared_future<void> ended = done.get_future().share();
    std::jthread previous;  // joined after the lock is let go, as start() does
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return ended;  // the broken promise leaves the future ready
        try {
            ++running_;
            previous = std::exchange(
                startup_check_, std::jthread([this, done = std::move(done)](std::stop_token stop) mutable {
                    EndOfRun end([this] { thread_ended(); });
                    run_in_turn(Operation::UpdateCheck, operation_name(Operation::UpdateCheck),
                                body_of(Operation::UpdateCheck), stop);
                    done.set_value();
                }));
        } catch (...) {
            --running_;
            // No thread could be started: the agent runs on, and the next check will come.
        }
    }
    if (previous.joinable()) previous.join();
    return ended;
}

void AgentRuntime::thread_ended() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    changed_.notify_all();
}

void AgentRuntime::request_stop() {
    // A stopped runtime runs nothing, monitoring included.
    monitoring_on_ = false;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        calling_threads_.request_stop();
        for (std::jthread& worker : workers_) worker.request_stop();
        for (Monitor& monitor : monitors_) monitor.thread.request_stop();
        startup_check_.request_stop();
    }
    // Waits for a turn and the monitoring threads' waits are ended here rather than by stop
    // callbacks, whose removal MinGW's libstdc++ 12 can hang in; the runs only test their tokens.
    changed_.notify_all();
    monitoring_.wake();
    change_trigger_.wake();
}

void AgentRuntime::stop() {
    request_stop();
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        for (std::jthread& worker : workers_) threads.push_back(std::move(worker));
        for (Monitor& monitor : monitors_) threads.push_back(std::move(monitor.thread));
        monitors_.clear();
        threads.push_back(std::move(startup_check_));
    }
    // Joined outside the lock: a worker takes it once more to give its turn back.
    for (std::jthread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

bool AgentRuntime::stop_for(std::chrono::milliseconds limit) {
    request_stop();
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return running_ == 0; })) return false;
    }
    stop();
    return true;
}

}  // namespace orvanta
