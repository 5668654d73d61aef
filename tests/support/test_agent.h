#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_core.h"
#include "builds/build_profile.h"
#include "support/fake_events.h"
#include "support/fake_platform.h"
#include "support/fixed_time.h"
#include "support/immediate_poster.h"
#include "support/temp_files.h"

namespace orvanta::testing {

// Waits short enough that a silent service costs a test a few seconds, long enough for a loaded
// CI machine; tests of time-outs pass their own.
AgentTimeouts test_agent_timeouts();

// A whole AgentCore over a temp folder: a fake platform (real secrets keyed inside the folder),
// a fixed clock, an immediate poster, a listening host and a log whose lines are kept in memory.
// The configuration file is <dir>/sync_config.json; nothing is loaded until load() is called.
class TestAgent {
public:
    explicit TestAgent(const BuildProfile& profile = current_build());
    TestAgent(const BuildProfile& profile, const AgentTimeouts& timeouts);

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
    FakeEvents events;
    AgentCore core;
    ConfigStore& config;
    Settings& settings;
    Log& log;

private:
    mutable std::mutex lines_mutex_;
    std::vector<std::string> lines_;
};

}  // namespace orvanta::testing
