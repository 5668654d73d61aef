/*
 * Ignores SIGPIPE, so writing to a closed pipe fails with an error instead of ending the process.
 */
#include <csignal>

#include "platform/console_output.h"

namespace orvanta {

void attach_parent_console() {}

void keep_running_when_output_closes() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace orvanta
