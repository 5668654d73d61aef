// A test-only agent: runs one upload scan or one download in a folder, with the real platform
// and clock, and exits. The kill tests start it as a child and end it with SIGKILL at random
// moments, the way a power cut or a task manager ends the agent.
//
//   one_operation_driver <folder> upload|download
//
// The configuration is <folder>/sync_config.json, written by the test beforehand.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "agent/agent_core.h"
#include "builds/build_profile.h"
#include "core/agent_events.h"
#include "core/ui_poster.h"
#include "download/document_download.h"
#include "platform/platform.h"
#include "platform/system_clock.h"
#include "upload/folder_sync.h"

namespace {

using namespace orvanta;

class InlinePoster final : public UiPoster {
public:
    void post(std::function<void()> fn, int) override { fn(); }
};

// Nobody listens: the test reads the files the run leaves.
class NoHost final : public AgentEvents {};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: one_operation_driver <folder> upload|download\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string what = argv[2];
    auto platform = make_native_platform(folder / "secret");
    SystemClock clock(*platform);
    InlinePoster poster;
    NoHost host;
    AgentCore core(AgentCoreSetup{folder / CONFIG_FILE, *platform, clock, poster, host, current_build()});
    core.log.set_sink([](const std::string& line) { std::fputs(line.c_str(), stderr); });
    core.config.load_config();
    core.settings.load_from(core.config.snapshot());
    bool ok = false;
    if (what == "upload") {
        ok = core.folder_sync().do_sync().completed;
    } else if (what == "download") {
        ok = core.document_download().do_download_notas().completed;
    } else {
        return 2;
    }
    core.config.flush_counters();
    return ok ? 0 : 1;
}
