#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace orvanta {

// What --close-running needs to reach the agent holding a working folder.
struct CloseRequest {
    std::filesystem::path folder;
    // Asks a window holding the folder to end as its "Sair" does; true when it took the request.
    // Empty where this executable has no window.
    std::function<bool(const std::filesystem::path&)> ask_window;
    // Asks an agent without a window holding the folder to stop (ask_folder_agent_to_stop).
    std::function<bool(const std::filesystem::path&)> ask_headless;
    // How long the agent has to be gone, and how often the folder is looked at meanwhile.
    std::chrono::milliseconds patience = std::chrono::seconds(30);
    std::chrono::milliseconds step = std::chrono::milliseconds(100);
};

enum class CloseOutcome {
    NothingRunning,  // no agent held the folder
    Closed,          // an agent held it and is gone
    StillRunning,    // an agent still holds it after the wait
    Unknown,         // the lock cannot be looked at; error says why
};

struct CloseResult {
    CloseOutcome outcome = CloseOutcome::Unknown;
    std::string error;
};

// Asks the agent holding the folder to close, the way the user would, and waits for the folder
// to be free. A window is asked through its one-instance channel, a headless agent through its
// stop requests; an agent of another mode (a one-shot run, the service) is only waited for.
// A folder without a lock file (or without the folder) has never had an agent: nothing runs.
CloseResult close_running(const CloseRequest& request);

// The one line --close-running prints for a result.
std::string close_running_line(const CloseResult& result, const std::filesystem::path& folder,
                               std::chrono::milliseconds patience);

}  // namespace orvanta
