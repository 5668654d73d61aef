#include <windows.h>

#include <atomic>

#include "platform/stop_requests.h"

namespace orvanta {

namespace {

std::atomic<StopRequests*> g_listener{nullptr};
// Set when the listener goes away, which is when the agent has finished ending.
HANDLE g_finished = nullptr;

// How long a console close, log-off or shutdown waits for the agent to end before returning to
// the system, which then ends the process itself.
constexpr DWORD kEndingWaitMs = 10000;

BOOL WINAPI on_console_event(DWORD event) {
    StopRequests* listener = g_listener.load();
    if (!listener) return FALSE;
    listener->request();
    // After this handler returns from these three, the system ends the process: give the agent
    // the time to finish its file first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (g_finished) WaitForSingleObject(g_finished, kEndingWaitMs);
    }
    return TRUE;
}

}  // namespace

struct StopRequests::Watcher {};

StopRequests::StopRequests(std::function<void()> on_stop)
    : on_stop_(std::move(on_stop)), watcher_(std::make_unique<Watcher>()) {
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_listener = this;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    g_listener = nullptr;
    if (g_finished) SetEvent(g_finished);
}

}  // namespace orvanta
