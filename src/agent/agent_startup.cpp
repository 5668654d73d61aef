/*
 * Carries the configuration file into the live settings when a host starts, logging what could not
 * be read or opened, and on leaving stops the runtime before the last counter write.
 */
#include "agent/agent_startup.h"

#include <filesystem>
#include <system_error>

#include "agent/agent_core.h"
#include "agent/agent_runtime.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace fs = std::filesystem;

StartupLoad load_configuration(AgentCore& core) {
    StartupLoad load;
    std::error_code ec;
    load.file_found = fs::is_regular_file(core.config.file(), ec);
    core.config.load_config();
    // Must follow load_config, which opens the passwords; one that could not be opened arrives
    // here empty.
    core.settings.load_from(core.config.snapshot());
    load.unreadable_line = core.config.unreadable_file_line();
    if (load.unreadable_line) core.log.log(*load.unreadable_line);
    for (const std::string& line : core.config.unreadable_password_lines()) core.log.log(line);
    return load;
}

std::string missing_configuration_line(const AgentCore& core) {
    std::error_code ec;
    // A relative path is resolved against the current directory, so the line shows where the file
    // was sought.
    return "configuracao nao encontrada: " + path_to_utf8(fs::absolute(core.config.file(), ec));
}

bool stop_within_bound(AgentCore& core, AgentRuntime& runtime) {
    const bool ended = runtime.stop_for(kStopBound);
    // Counts the threads left behind have made since the last write reach the file now.
    core.config.flush_counters();
    return ended;
}

}  // namespace orvanta
