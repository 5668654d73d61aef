#include <windows.h>

#include <string>

#include "platform/crash_dumps.h"

namespace orvanta {

namespace {

// Windows' value; MinGW's werapi.h lacks it (and does not compile on its own), so the two calls
// are looked up in wer.dll instead of being linked.
constexpr DWORD kWerFaultReportingNoUi = 0x00000020;

using WerAddExcludedApplicationFn = HRESULT(WINAPI*)(PCWSTR, BOOL);
using WerSetFlagsFn = HRESULT(WINAPI*)(DWORD);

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

template <typename Fn>
Fn wer_function(HMODULE wer, const char* name) {
    // GetProcAddress hands every function back under one type; the real one is named above.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(wer, name)));
}

}  // namespace

void disable_crash_dumps() noexcept {
    try {
        // Kept loaded for the life of the process: the settings belong to it.
        HMODULE wer = LoadLibraryExW(L"wer.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (wer == nullptr) return;
        // Windows Error Reporting would collect the process's memory and may send it away; for
        // this user, this executable is left out of it (a per-user setting: no rights needed).
        if (const auto exclude =
                wer_function<WerAddExcludedApplicationFn>(wer, "WerAddExcludedApplication")) {
            const std::wstring exe = own_executable();
            if (!exe.empty()) exclude(exe.c_str(), FALSE);
        }
        // Nor is a crash shown in a dialog that offers to send a report.
        if (const auto set_flags = wer_function<WerSetFlagsFn>(wer, "WerSetFlags"))
            set_flags(kWerFaultReportingNoUi);
    } catch (...) {
    }
}

bool crash_dumps_possible() noexcept {
    // Windows offers no way to ask a process whether it was excluded; a check would read back the
    // registry value written above, which says no more than that the call succeeded.
    return true;
}

}  // namespace orvanta
