#include <werapi.h>
#include <windows.h>

#include <string>

#include "platform/crash_dumps.h"

namespace orvanta {

namespace {

std::wstring own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

void disable_crash_dumps() noexcept {
    try {
        // Windows Error Reporting would collect the process's memory and may send it away; for
        // this user, this executable is left out of it. (A per-user setting: no rights needed.)
        const std::wstring exe = own_executable();
        if (!exe.empty()) WerAddExcludedApplication(exe.c_str(), FALSE);
        // Nor is a crash shown in a dialog that offers to send a report.
        WerSetFlags(WER_FAULT_REPORTING_NO_UI);
    } catch (...) {
    }
}

bool crash_dumps_possible() noexcept {
    // Windows offers no way to ask a process whether it was excluded; a check would read the
    // registry value written above, which says no more than that the call succeeded.
    return true;
}

}  // namespace orvanta
