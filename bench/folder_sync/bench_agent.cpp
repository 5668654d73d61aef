#include "bench_agent.h"

#include "builds/build_profile.h"
#include "upload/folder_sync.h"

namespace orvanta::bench {

BenchAgent::BenchAgent(const std::filesystem::path& folder)
    : platform(make_native_platform(folder / "secret")),
      clock(*platform),
      core(AgentCoreSetup{folder / CONFIG_FILE, *platform, clock, poster, host, current_build()}),
      config(core.config),
      settings(core.settings),
      folder_sync(core.folder_sync()) {
    core.log.set_sink([this](const std::string&) { ++lines; });
}

}  // namespace orvanta::bench
