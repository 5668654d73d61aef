#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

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

// The folder as the system names it once every link, short name and "..\" is resolved, with its
// letters folded (C:\Agente and c:\AGENTE are one folder); empty when it cannot be opened.
std::wstring resolved_folder(const std::filesystem::path& folder) {
    HANDLE handle = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length >= name.size()) {
        name.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) return {};
    name.resize(length);
    CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

// The name of the event through which the agent holding folder is asked to stop: in the session's
// own namespace, and by default open only to the user who made it (and the system's own
// accounts), which is what keeps other users from stopping this one. The folder's digest only
// has to tell one user's folders apart.
std::wstring stop_event_name(const std::filesystem::path& folder) {
    const std::wstring resolved = resolved_folder(folder);
    if (resolved.empty()) return {};
    std::uint64_t digest = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const wchar_t c : resolved) {
        for (const unsigned shift : {0u, 8u}) {
            digest ^= (static_cast<std::uint64_t>(c) >> shift) & 0xFF;
            digest *= 0x100000001b3ULL;
        }
    }
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring name = L"Local\\orvanta-sync-stop-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(digest >> shift) & 0x0F];
    return name;
}

}  // namespace

struct StopRequests::Watcher {
    HANDLE folder_event = nullptr;  // set by ask_folder_agent_to_stop
    HANDLE quit = nullptr;          // set when the listener goes away
    std::thread thread;
};

StopRequests::StopRequests(std::function<void()> on_stop, const std::filesystem::path& folder)
    : on_stop_(std::move(on_stop)), watcher_(std::make_unique<Watcher>()) {
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_listener = this;
    SetConsoleCtrlHandler(on_console_event, TRUE);

    if (folder.empty()) return;
    const std::wstring name = stop_event_name(folder);
    if (name.empty()) return;
    Watcher& w = *watcher_;
    w.folder_event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    w.quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!w.folder_event || !w.quit) return;
    // A request left over from an agent that was asked and ended before seeing it is not this
    // one's.
    ResetEvent(w.folder_event);
    w.thread = std::thread([this, events = std::array<HANDLE, 2>{w.folder_event, w.quit}] {
        if (WaitForMultipleObjects(2, events.data(), FALSE, INFINITE) == WAIT_OBJECT_0) fire();
    });
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    g_listener = nullptr;
    Watcher& w = *watcher_;
    if (w.quit) SetEvent(w.quit);
    if (w.thread.joinable()) w.thread.join();
    if (w.quit) CloseHandle(w.quit);
    if (w.folder_event) CloseHandle(w.folder_event);
    if (g_finished) SetEvent(g_finished);
}

bool ask_folder_agent_to_stop(const std::filesystem::path& folder) {
    const std::wstring name = stop_event_name(folder);
    if (name.empty()) return false;
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event) return false;
    const bool sent = SetEvent(event) != 0;
    CloseHandle(event);
    return sent;
}

}  // namespace orvanta
