// Asks the service manager to stop a service, as `sc stop` does, and follows the state `sc query`
// shows until it is STOPPED, printing how long that took:
//
//   service_stop_timer NAME [LIMIT_MS]      ->  "STOPPED after 812 ms" (exit 0)
//
// Timed here rather than by polling `sc query` from a script: under Wine every command started
// costs a good part of a second, more than the difference being measured. Exit 1 when the service
// is still not stopped after LIMIT_MS (30000 by default) or the stop could not be asked.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

const char* state_name(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        default:
            return "OTHER";
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: service_stop_timer NAME [LIMIT_MS]\n");
        return 2;
    }
    const ULONGLONG limit_ms = argc > 2 ? static_cast<ULONGLONG>(_wtoi(argv[2])) : 30000;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        std::fprintf(stderr, "OpenSCManager failed: %lu\n", GetLastError());
        return 1;
    }
    SC_HANDLE service = OpenServiceW(manager, argv[1], SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service) {
        std::fprintf(stderr, "OpenService failed: %lu\n", GetLastError());
        CloseServiceHandle(manager);
        return 1;
    }

    SERVICE_STATUS status{};
    const ULONGLONG asked = GetTickCount64();
    bool sent = ControlService(service, SERVICE_CONTROL_STOP, &status) != 0;
    if (!sent) {
        std::fprintf(stderr, "ControlService(STOP) failed: %lu\n", GetLastError());
    }
    ULONGLONG elapsed = GetTickCount64() - asked;
    while (sent && status.dwCurrentState != SERVICE_STOPPED && elapsed < limit_ms) {
        Sleep(10);
        if (!QueryServiceStatus(service, &status)) {
            std::fprintf(stderr, "QueryServiceStatus failed: %lu\n", GetLastError());
            sent = false;
        }
        elapsed = GetTickCount64() - asked;
    }
    std::printf("%s after %llu ms\n", state_name(status.dwCurrentState), elapsed);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return sent && status.dwCurrentState == SERVICE_STOPPED ? 0 : 1;
}
