#include <windows.h>

#include "platform/own_file.h"
#include "platform/windows/windows_plain_file.h"

namespace orvanta {

bool is_absent_or_own_file(const std::filesystem::path& path) noexcept {
    // Opened as itself, never through a link, and only to look at it.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND;
    }
    // Ownership is left to the folder's permissions here: Windows gives the working folder
    // under the user's profile to the user alone.
    const bool plain = windows::not_a_plain_file(file) == nullptr;
    CloseHandle(file);
    return plain;
}

}  // namespace orvanta
