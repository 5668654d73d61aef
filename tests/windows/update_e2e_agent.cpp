// The agent without its window, as a packaged executable: it reads sync_config.json from the
// folder it is started in and runs one update check, as the window does at start-up, through
// the real Windows platform (its cmd launch included). Its log lines go to standard output.
// The self-update test copies it into place as OrvantaSync.exe. Exits 0 when the replacement
// was launched, 1 otherwise.
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

#include "agent/agent_core.h"
#include "agent/agent_runtime.h"
#include "builds/build_profile.h"
#include "core/agent_events.h"
#include "core/ui_poster.h"
#include "platform/platform.h"
#include "platform/system_clock.h"
#include "update/updater.h"

namespace {

// Everything posted runs at once on the posting thread: there is no UI thread here, and the
// one check runs on the main thread.
class RunAtOnce final : public orvanta::UiPoster {
public:
    void post(std::function<void()> fn, int /*delay_ms*/) override { fn(); }
};

// What a window would do on a launched replacement: close itself.
class NoWindow final : public orvanta::AgentEvents {
public:
    void shutdown_requested() override { std::cout << "(janela fechada)" << std::endl; }
};

}  // namespace

int main() {
    using namespace orvanta;
    std::unique_ptr<Platform> platform = make_native_platform(default_secret_dir(), RunMode::Packaged);
    SystemClock clock(*platform);
    RunAtOnce poster;
    NoWindow window;
    AgentCore core(AgentCoreSetup{CONFIG_FILE, *platform, clock, poster, window, current_build()});
    core.log.set_sink([](const std::string& line) { std::cout << line << std::flush; });
    core.config.load_config();
    core.settings.load_from(core.config.snapshot());
    // Through the runtime, as the agent runs a check: a failure that escapes is its line.
    AgentRuntime runtime(core, window);
    return runtime.run_now(Operation::UpdateCheck).result.replacement_launched ? 0 : 1;
}
