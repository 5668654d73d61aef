/*
 * Gives a process started without standard handles the console of its parent, reopening just the
 * streams that lack a handle so redirected output stays where it was sent.
 */
#include <windows.h>

#include <cstdio>

#include "platform/console_output.h"

namespace orvanta {

namespace {

bool has_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attach_parent_console() {
    const bool out = has_handle(STD_OUTPUT_HANDLE);
    const bool err = has_handle(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out && std::freopen("CONOUT$", "w", stdout) == nullptr) return;
    if (!err) std::freopen("CONOUT$", "w", stderr);
}

// Windows raises no SIGPIPE, so nothing needs ignoring.
void keep_running_when_output_closes() {}

}  // namespace orvanta
