#pragma once

#include <atomic>

namespace orvanta {

class HostAgent;

// Monitoring without a window until a stop is asked for: whoever hears the stop sets stop_asked
// and then calls stop_headless. Loads the saved configuration first; returns 2 with one line on
// standard error when there is none, otherwise 0 once monitoring has ended with its current
// phase finished.
// A thread still inside a step no stop reaches (a network share, a slow disk) within the stop's
// bound is left where it stands: the agent is then not torn down, and the host ends the process
// once it has said it stopped (a service: to its manager).
struct HeadlessEnd {
    int exit_code = 0;
    bool threads_left = false;
};
HeadlessEnd run_headless(HostAgent& agent, const std::atomic<bool>& stop_asked);

// Asks a running headless agent to end (any thread): one line, then monitoring ends at its next
// test.
void stop_headless(HostAgent& agent);

}  // namespace orvanta
