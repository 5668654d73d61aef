#pragma once

#include <atomic>

namespace orvanta {

class HostAgent;

// Monitoring without a window until a stop is asked for: whoever hears the stop sets stop_asked
// and then calls stop_headless. Loads the saved configuration first; returns 2 with one line on
// standard error when there is none, otherwise 0 once monitoring has ended with its current
// phase finished.
int run_headless(HostAgent& agent, const std::atomic<bool>& stop_asked);

// Asks a running headless agent to end (any thread): one line, then monitoring ends at its next
// test.
void stop_headless(HostAgent& agent);

}  // namespace orvanta
