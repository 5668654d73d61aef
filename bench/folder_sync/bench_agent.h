#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "config/config_store.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "core/ui_poster.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/system_clock.h"

namespace orvanta::bench {

// Runs posted work at once; the benchmark has no UI thread.
class InlinePoster final : public UiPoster {
public:
    void post(std::function<void()> fn, int) override { fn(); }
};

class NoDisplay final : public CounterDisplay {
public:
    void update_counter_labels() override {}
};

// A whole agent context in a folder, with the real clock and platform; log lines are counted
// and dropped (the console's cost is the UI thread's, not the scan's).
struct BenchAgent {
    explicit BenchAgent(const std::filesystem::path& folder);

    AgentContext context() {
        return {config, settings, log, poster, display, is_running, *platform, clock, Variant::Current};
    }

    std::unique_ptr<Platform> platform;
    SystemClock clock;
    ConfigStore config;
    Settings settings;
    InlinePoster poster;
    NoDisplay display;
    Log log;
    std::atomic<bool> is_running{false};
    std::atomic<long> lines{0};
};

}  // namespace orvanta::bench
