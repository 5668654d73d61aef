#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvanta {

struct BuildProfile;

// Which executable is running: its name for --version and --help, its build, how it was built,
// and how it asks a window of its own holding a working folder to end as "Sair" does (true when
// the window took the request; empty for an executable without a window).
struct HostProgram {
    std::string_view name;
    const BuildProfile& profile;
    RunMode run_mode;
    std::function<bool(const std::filesystem::path& folder)> ask_window_to_quit;
};

// The start of every run of the executable, before any toolkit: reads the flags, changes to the
// working folder, and runs every mode but the window. Returns the process's exit code, or
// nullopt when the window is to be shown (in the folder already changed to).
std::optional<int> run_without_window(std::span<const std::string> arguments, const HostProgram& program);

}  // namespace orvanta
