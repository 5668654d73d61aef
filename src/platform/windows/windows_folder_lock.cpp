#include <windows.h>

#include <string>

#include "platform/folder_lock.h"
#include "platform/windows/windows_plain_file.h"
#include "platform/windows/windows_text.h"

namespace orvanta {

namespace {

// The locked byte lies far past the text the file holds, so the holder's mode stays readable to
// a later start (a locked range cannot be read on Windows).
constexpr DWORD kLockOffsetHigh = 1;

HANDLE to_handle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

FolderLock::~FolderLock() {
    release();
}

FolderLock::Outcome FolderLock::try_take(const std::filesystem::path& folder, std::string_view mode) {
    release();
    error_.clear();
    file_ = folder / LOCK_FILE;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link (symbolic link, junction) itself instead of what
    // it names; such a handle is refused below, so the lock never empties a file elsewhere.
    HANDLE file = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = windows::error_text(GetLastError());
        return Outcome::Unusable;
    }
    if (const char* refusal = windows::not_a_plain_file(file)) {
        CloseHandle(file);
        error_ = refusal;
        return Outcome::Unusable;
    }
    // The system drops the lock with the handle, also when the process is killed.
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Outcome::Held;
        error_ = windows::error_text(error);
        return Outcome::Unusable;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    const std::string content = std::string(mode) + "\n" + std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file))
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    return Outcome::Taken;
}

std::string FolderLock::holder() const {
    HANDLE file =
        CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    if (windows::not_a_plain_file(file) != nullptr) {
        CloseHandle(file);
        return {};
    }
    char buffer[64];
    DWORD read = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    if (!ok || read == 0) return {};
    const std::string text(buffer, read);
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

void FolderLock::release() {
    if (handle_ == -1) return;
    HANDLE file = to_handle(handle_);
    handle_ = -1;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) SetEndOfFile(file);
    CloseHandle(file);
}

}  // namespace orvanta
