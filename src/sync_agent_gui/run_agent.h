#pragma once

#include "platform/platform.h"

namespace orvanta {

struct BuildProfile;

// The whole life of the agent process for one deliverable: the application, the window and the
// agent on it, the event loop; then the process ends at once. Never returns.
[[noreturn]] void run_agent(int argc, char* argv[], const BuildProfile& profile, RunMode run_mode);

// How this executable was built: packaged deliverable or developer's run.
constexpr RunMode built_run_mode() {
#ifdef ORVANTA_PACKAGED
    return RunMode::Packaged;
#else
    return RunMode::Development;
#endif
}

}  // namespace orvanta
