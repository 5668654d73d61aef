#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace orvanta {

class AgentCore;
class AgentRuntime;

// What every host does when its agent starts and when it goes: one policy, the window's and the
// modes without a window alike.
//
// At the start: the configuration file is loaded into the record and the live settings, the
// line of a file that cannot be read and one line per password that cannot be opened are
// logged (the load seals a password typed into the file by hand). What a host does with a
// missing or unreadable file is its own: the window goes on with the defaults for the user to
// fix in its form; a host without a form refuses to start.
struct StartupLoad {
    bool file_found = false;
    std::optional<std::string> unreadable_line;  // the file exists and could not be read
    // A host without a form may serve only with a file that was found and read.
    bool can_serve_without_form() const { return file_found && !unreadable_line; }
};
StartupLoad load_configuration(AgentCore& core);

// The line a host without a form prints when there is no configuration file to serve from.
std::string missing_configuration_line(const AgentCore& core);

// Any stop ends the process within two seconds, whatever the service does: each run is asked to
// end between two files (its request abandoned within half a second), and what has not ended
// within this bound is left where it stands.
inline constexpr std::chrono::milliseconds kStopBound{1500};

// Stops the runtime within kStopBound and makes the waiting counters reach the file. False when
// a thread was still inside its request: the host must then leave without tearing the agent
// down (the process ends; every file the agent writes is written whole or not at all).
bool stop_within_bound(AgentCore& core, AgentRuntime& runtime);

}  // namespace orvanta
