// Folder listing on Windows. FindFirstFileExW hands out each entry's times with its name, so a
// walk needs no further call per file; only links are asked again, through a handle that
// follows them.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/folder_listing.h"
#include "platform/utf8_path.h"
#include "platform/windows/windows_listing_entry.h"

namespace orvanta {

namespace {

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::int64_t kSeconds1601To1970 = 11644473600LL;

FileTime from_filetime(const FILETIME& ft) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return FileTime{static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970,
                    static_cast<std::int64_t>(ticks % kTicksPerSecond) * 100};
}

struct FindCloser {
    void operator()(HANDLE h) const noexcept { FindClose(h); }
};

}  // namespace

bool windows::append_listed_entry(const WIN32_FIND_DATAW& data, std::vector<ListedEntry>& entries) {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") return false;
    std::string utf8;
    try {
        utf8 = path_to_utf8(std::filesystem::path(name));
    } catch (const std::exception&) {
        return false;
    }
    ListedEntry& entry = entries.emplace_back();
    entry.name = std::move(utf8);
    // Only reparse points that name another file or folder (symbolic links, junctions) are
    // links. Others are the entry itself with a driver's data attached: the folders of a
    // cloud-synced tree (OneDrive keeps the user's Documents so) are walked like any folder.
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      IsReparseTagNameSurrogate(data.dwReserved0);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = link ? ListedEntry::Kind::LinkToFolder : ListedEntry::Kind::Folder;
    } else {
        entry.kind = ListedEntry::Kind::File;
        // A link's own time is not its file's: those are read through the link.
        if (!link) entry.listed_time = from_filetime(data.ftLastWriteTime);
    }
    return true;
}

std::optional<FolderListing> FolderListing::open(const std::filesystem::path& folder, bool) noexcept {
    try {
        // Windows lists by pattern; the folder itself is reached when the listing starts.
        // Sub-folders that are reparse points never get here: the walk does not enter them.
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return std::nullopt;
        }
        return FolderListing(nullptr, folder);
    } catch (...) {
        return std::nullopt;
    }
}

void FolderListing::close() noexcept {
    handle_ = nullptr;
}

bool FolderListing::list(std::vector<ListedEntry>& entries) {
    const std::wstring pattern = (path_ / L"*").wstring();
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return false;
    const std::unique_ptr<void, FindCloser> guard(find);
    do {
        windows::append_listed_entry(data, entries);
    } while (FindNextFileW(find, &data));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

std::optional<FileTime> FolderListing::modification_time(const ListedEntry& entry) const noexcept {
    if (entry.listed_time) return entry.listed_time;
    try {
        const std::filesystem::path file = path_ / path_from_utf8(entry.name);
        HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        FILETIME write{};
        const bool ok = GetFileTime(h, nullptr, nullptr, &write) != 0;
        CloseHandle(h);
        if (!ok) return std::nullopt;
        return from_filetime(write);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace orvanta
