#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "core/clock.h"
#include "core/ui_poster.h"
#include "log/log.h"
#include "platform/platform.h"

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
// posted from several threads never run at the same time (as on a real UI thread).
class ImmediatePoster final : public UiPoster {
public:
    void post(std::function<void()> fn, int delay_ms = 0) override;
    int posts() const { return posts_.load(); }

private:
    std::recursive_mutex run_mutex_;
    std::atomic<int> posts_{0};
};

class CountingDisplay final : public CounterDisplay {
public:
    void update_counter_labels() override { ++refreshes; }
    std::atomic<int> refreshes{0};
};

// 15/12/2026 10:20:30 local time unless a test moves it.
FixedClock make_fixed_clock(int year = 2026, int month = 12, int day = 15, int hour = 10, int minute = 20,
                            int second = 30);

// A complete agent context over a temp folder: native platform with its secret key inside the
// temp folder, a fixed clock, an immediate poster and a log whose lines are kept in memory.
// The configuration file is <dir>/sync_config.json; nothing is loaded until load() is called.
class TestAgent {
public:
    TestAgent();

    void load() {
        config.load_config();
        settings.load_from(config.snapshot());
    }

    // Lines the log has delivered so far, without their time stamps and line feeds.
    std::vector<std::string> messages() const;
    // Lines exactly as they reached the console.
    std::vector<std::string> raw_lines() const;

    AgentContext context();

    TempDir dir;
    FixedClock clock;
    std::unique_ptr<Platform> platform;
    ConfigStore config;
    Settings settings;
    ImmediatePoster poster;
    CountingDisplay display;
    Log log;
    std::atomic<bool> is_running{false};

private:
    mutable std::mutex lines_mutex_;
    std::vector<std::string> lines_;
};

}  // namespace orvanta::testing
