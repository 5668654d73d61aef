#include "platform/stop_requests.h"

namespace orvanta {

// What both systems do once a stop has arrived, however it arrived.

void StopRequests::request() {
    fire();
}

void StopRequests::fire() {
    if (fired_.exchange(true)) return;
    // Each system hears the stop on a thread of its own (a watcher thread on POSIX, the console
    // handler's thread on Windows), so on_stop may wait.
    if (on_stop_) on_stop_();
}

}  // namespace orvanta
