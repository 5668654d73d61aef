/*
 * Assembles an agent core from test doubles and captures its log. The constructor wires the core
 * to the fakes and installs a sink that appends lines to a list; messages() strips the copies that
 * raw_lines() returns. A mutex guards the list, as the log may write from other threads.
 */
#include "support/test_agent.h"

#include "agent/agent_timeouts.h"

namespace orvanta::testing {

AgentTimeouts test_agent_timeouts() {
    const HttpTimeouts waits{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
    AgentTimeouts timeouts;
    timeouts.upload = waits;
    timeouts.server = ServerTimeouts{waits, waits};
    timeouts.update.download = waits;
    timeouts.download = waits;
    return timeouts;
}

TestAgent::TestAgent(const BuildProfile& profile) : TestAgent(profile, test_agent_timeouts()) {}

// Members are built in the order the class declares them: dir before platform, which needs its
// path, and core after the objects it is given. config, settings and log are references into core.
TestAgent::TestAgent(const BuildProfile& profile, const AgentTimeouts& timeouts)
    : clock(make_fixed_clock()),
      platform(dir / "secret"),
      core(AgentCoreSetup{dir / CONFIG_FILE, platform, clock, poster, events, profile}, timeouts),
      config(core.config),
      settings(core.settings),
      log(core.log) {
    log.set_sink([this](const std::string& line) {
        std::lock_guard lock(lines_mutex_);
        lines_.push_back(line);
    });
}

std::vector<std::string> TestAgent::raw_lines() const {
    std::lock_guard lock(lines_mutex_);
    return lines_;
}

std::vector<std::string> TestAgent::messages() const {
    std::vector<std::string> out;
    for (const std::string& line : raw_lines()) {
        // "[dd/mm/YYYY HH:MM:SS] " is 22 characters; the line ends with one line feed.
        std::string message = line.size() >= 22 ? line.substr(22) : line;
        // "[15/12/2026 10:20:30] Done\n" becomes "Done". A line shorter than the stamp is kept
        // whole, since substr() throws past the end.
        if (!message.empty() && message.back() == '\n') message.pop_back();
        out.push_back(message);
    }
    return out;
}

}  // namespace orvanta::testing
