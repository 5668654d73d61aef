#include "bench_agent.h"

namespace orvanta::bench {

BenchAgent::BenchAgent(const std::filesystem::path& folder)
    : platform(make_native_platform(folder / "secret")),
      clock(*platform),
      config(folder / CONFIG_FILE, clock, *platform),
      log(clock, poster) {
    log.set_sink([this](const std::string&) { ++lines; });
}

}  // namespace orvanta::bench
