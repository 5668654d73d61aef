#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "builds/build_profile.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "core/agent_core.h"
#include "core/clock.h"
#include "core/ui_poster.h"
#include "core/window_port.h"
#include "log/log.h"
#include "platform/platform.h"
#include "support/fake_platform.h"

namespace orvanta::testing {

// A fresh folder under the system temp folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file (creating parent folders) and reads a whole file back.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Runs every posted function at once on the posting thread, under one mutex so that functions
// posted from several threads never run at the same time (as on a real UI thread). Remembers
// the delay each post asked for.
class ImmediatePoster final : public UiPoster {
public:
    void post(std::function<void()> fn, int delay_ms = 0) override;
    int posts() const { return posts_.load(); }
    std::vector<int> delays() const;

private:
    std::recursive_mutex run_mutex_;
    std::atomic<int> posts_{0};
    mutable std::mutex delays_mutex_;
    std::vector<int> delays_;
};

// The window side as the core sees it: counts refreshes, keeps each button's state, counts closes.
class FakeWindow final : public WindowPort {
public:
    void update_counter_labels() override { ++refreshes; }
    void set_button_enabled(ActionButton button, bool enabled) override;
    void close_window() override { ++closes; }

    // True unless the button was last disabled.
    bool enabled(ActionButton button) const;
    // Every change, in order: (button, enabled).
    std::vector<std::pair<ActionButton, bool>> button_changes() const;

    std::atomic<int> refreshes{0};
    std::atomic<int> closes{0};

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<ActionButton, bool>> changes_;
};

// 15/12/2026 10:20:30 local time unless a test moves it.
FixedClock make_fixed_clock(int year = 2026, int month = 12, int day = 15, int hour = 10, int minute = 20,
                            int second = 30);

// Waits short enough that a silent service costs a test a few seconds, long enough for a loaded
// CI machine; tests of time-outs pass their own.
AgentTimeouts test_agent_timeouts();

// A whole AgentCore over a temp folder: a fake platform (real secrets keyed inside the folder),
// a fixed clock, an immediate poster, a fake window and a log whose lines are kept in memory.
// The configuration file is <dir>/sync_config.json; nothing is loaded until load() is called.
class TestAgent {
public:
    explicit TestAgent(const BuildProfile& profile = current_build(),
                       AgentTimeouts timeouts = test_agent_timeouts());

    void load() {
        config.load_config();
        settings.load_from(config.snapshot());
    }

    // Lines the log has delivered so far, without their time stamps and line feeds.
    std::vector<std::string> messages() const;
    // Lines exactly as they reached the console.
    std::vector<std::string> raw_lines() const;

    AgentContext& context() { return core.context; }

    TempDir dir;
    FixedClock clock;
    FakePlatform platform;
    ImmediatePoster poster;
    FakeWindow window;
    AgentCore core;
    ConfigStore& config;
    Settings& settings;
    Log& log;
    std::atomic<bool>& is_running;

private:
    mutable std::mutex lines_mutex_;
    std::vector<std::string> lines_;
};

}  // namespace orvanta::testing
