// A crash of the agent is not reported with its memory: for this user, its executable is among
// the applications Windows Error Reporting leaves out. Asked through the reporting service's own
// calls (where it keeps the list differs between Windows versions, and Wine keeps it elsewhere):
// removing an application from the list succeeds only when it was on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/crash_dumps.h"

namespace orvanta {
namespace {

using WerRemoveExcludedApplicationFn = HRESULT(WINAPI*)(PCWSTR, BOOL);

std::wstring own_executable() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

TEST(CrashReports, LeaveTheAgentsExecutableOutOnceDisabled) {
    HMODULE wer = LoadLibraryExW(L"wer.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(wer, nullptr);
    const auto remove = reinterpret_cast<WerRemoveExcludedApplicationFn>(
        reinterpret_cast<void*>(GetProcAddress(wer, "WerRemoveExcludedApplication")));
    ASSERT_NE(remove, nullptr);
    const std::wstring exe = own_executable();
    ASSERT_FALSE(exe.empty());
    remove(exe.c_str(), FALSE);  // whatever an earlier run left
    ASSERT_FALSE(SUCCEEDED(remove(exe.c_str(), FALSE))) << "not on the list before";

    disable_crash_dumps();

    EXPECT_TRUE(SUCCEEDED(remove(exe.c_str(), FALSE))) << "on the list after";
}

}  // namespace
}  // namespace orvanta
