#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Child processes on Windows: CreateProcessW with a command line quoted by the C runtime's rules,
// never through a shell.
namespace orvanta::windows {

ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds time_limit);

bool launch_detached(const LaunchRequest& request, std::string* error);

std::optional<std::filesystem::path> executable_path();

}  // namespace orvanta::windows
