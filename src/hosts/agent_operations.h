#pragma once

#include <atomic>
#include <string_view>

#include "hosts/command_line.h"

namespace orvanta {

class AgentCore;

// The one place where the hosts without a window reach into the agent's work. Everything the
// one-shot and headless hosts ask of the agent goes through here, so moving them onto another
// owner of the work changes this file only.
class AgentOperations {
public:
    explicit AgentOperations(AgentCore& core) : core_(core) {}

    // Runs one operation on the calling thread and returns its success flag. Whatever escapes
    // it becomes one line "Erro critico em {operacao}: {erro}" and false.
    bool run(OnceOperation operation);

    // Monitoring on the calling thread until is_running clears: cycles at the configured
    // interval, the current phase always allowed to finish. A stop asked before monitoring
    // began (stopped already set) ends it before its first cycle.
    void run_monitoring(const std::atomic<bool>& stopped);

    // Asks monitoring to end at its next test (between two phases, or within a second of its
    // pause). Any thread.
    void stop_monitoring();

    // The words the "Erro critico" line names an operation with.
    static std::string_view display_name(OnceOperation operation);

private:
    AgentCore& core_;
};

}  // namespace orvanta
