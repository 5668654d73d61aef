/*
 * Flushes a file's data to disk, and tells network paths from local ones by their spelling first,
 * then by drive type.
 */
#include <windows.h>

#include <string>

#include "platform/disk_storage.h"

namespace orvanta {

bool sync_file_to_disk(const std::filesystem::path& path) noexcept {
    // FlushFileBuffers needs a handle with write access, though nothing is written here.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    const bool closed = CloseHandle(file) != 0;
    return flushed && closed;
}

bool on_network_file_system(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) return false;
    const std::wstring text = full.native();
    // \\server\share\... (and \\?\UNC\server\share\...) name another machine's folder.
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
    // A path such as \\?\C:\dir also starts with two backslashes, but that prefix alone names no
    // share.
    if (text.rfind(L"\\\\?\\", 0) != 0 && (text.rfind(L"\\\\", 0) == 0 || text.rfind(L"//", 0) == 0))
        return true;
    std::wstring root = full.root_path().native();
    if (root.empty()) return false;
    // GetDriveTypeW expects a trailing backslash: "C:" becomes "C:\".
    if (root.back() != L'\\' && root.back() != L'/') root.push_back(L'\\');
    // A drive letter mapped to a share.
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

}  // namespace orvanta
