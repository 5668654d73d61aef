#pragma once

#include <filesystem>

#include "platform/platform.h"

namespace orvanta {

struct BuildProfile;

// The whole life of the agent process for one deliverable: the application, the window and the
// agent on it, the event loop; then the process ends at once. Never returns.
[[noreturn]] void run_agent(int argc, char* argv[], const BuildProfile& profile, RunMode run_mode);

// Asks the window of this executable holding folder to end as its "Sair" does, through the
// folder's one-instance channel; true when it took the request. For --close-running, which runs
// before (and instead of) any application.
bool ask_window_to_quit(const std::filesystem::path& folder);

// How this executable was built: packaged deliverable or developer's run.
constexpr RunMode built_run_mode() {
#ifdef ORVANTA_PACKAGED
    return RunMode::Packaged;
#else
    return RunMode::Development;
#endif
}

}  // namespace orvanta
