#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

#include "agent/agent_core.h"
#include "agent/agent_runtime.h"
#include "agent/agent_timeouts.h"
#include "core/agent_events.h"
#include "core/ui_poster.h"
#include "log/file_sink.h"

namespace orvanta {

// What an agent without a window is built from.
struct HostAgentSetup {
    std::filesystem::path config_file = CONFIG_FILE;
    std::filesystem::path log_folder = "logs";
    Platform& platform;
    const Clock& clock;
    const BuildProfile& profile;
    AgentTimeouts timeouts{};
    // Where each log line is also written as it is logged (standard output for --once), or null.
    std::FILE* echo = nullptr;
    // Where the log file's failure notices go; standard error when empty.
    DailyFileSink::Report file_report{};
};

// The agent for the modes without a window: the core and its runtime, with the log written to
// the daily file (and echoed when asked) and the events answered without a window.
class HostAgent final : private UiPoster, private AgentEvents {
public:
    explicit HostAgent(HostAgentSetup setup);

    HostAgent(const HostAgent&) = delete;
    HostAgent& operator=(const HostAgent&) = delete;

    AgentCore& core() { return core_; }
    AgentRuntime& runtime() { return runtime_; }

    // The agents' start-up (see load_configuration). False, after one line on standard error,
    // when the file is missing or cannot be read as JSON: a host without a window then refuses
    // to start rather than work against the default service and folders.
    bool load();

    // What to do when the agent asks to end (a self-update that launched its replacement).
    void on_shutdown_asked(std::function<void()> handler);

    // A stop asked of a host that runs until stopped (any thread), and the wait for it.
    void ask_stop();
    void wait_for_stop();

private:
    // With no UI thread, posted work runs at once on the posting thread. Delays are not kept:
    // nothing waits on a window here.
    void post(std::function<void()> fn, int delay_ms) override;

    void shutdown_requested() override;
    // Where lines are echoed, the fill-in's progress goes too (not into the log file).
    void report_progress(std::size_t done, std::size_t total) override;

    void deliver(const std::string& line);

    std::FILE* echo_;
    DailyFileSink file_;
    std::mutex shutdown_mutex_;
    std::function<void()> shutdown_;
    std::mutex stop_mutex_;
    std::condition_variable stop_asked_;
    bool stopping_ = false;
    AgentCore core_;
    // Declared last: its threads end (between two files) before anything they use goes away.
    AgentRuntime runtime_;
};

}  // namespace orvanta
