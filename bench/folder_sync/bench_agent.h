#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/agent_core.h"
#include "core/agent_events.h"
#include "core/ui_poster.h"
#include "platform/platform.h"
#include "platform/system_clock.h"

namespace orvanta::bench {

// Runs posted work at once; the benchmark has no UI thread.
class InlinePoster final : public UiPoster {
public:
    void post(std::function<void()> fn, int) override { fn(); }
};

// Nobody listens: the benchmark has no host.
class NoHost final : public AgentEvents {};

// A whole AgentCore in a folder, with the real clock and platform; log lines are counted and
// dropped (the console's cost is the UI thread's, not the scan's).
struct BenchAgent {
    explicit BenchAgent(const std::filesystem::path& folder);

    std::unique_ptr<Platform> platform;
    SystemClock clock;
    InlinePoster poster;
    NoHost host;
    AgentCore core;
    ConfigStore& config;
    Settings& settings;
    FolderSync& folder_sync;
    std::atomic<long> lines{0};
};

// Records every file of the tree under `watch` with its current time in a new state database
// at `db_file`, in one transaction, as a scan that had sent them all would leave it: the set-up
// of a steady tree, not measured work. Throws when the database cannot be written.
void record_all(const std::filesystem::path& db_file, const std::string& watch);

}  // namespace orvanta::bench
