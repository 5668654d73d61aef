#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// A file time as the system keeps it: whole seconds since 1970-01-01 UTC and the nanoseconds
// within that second (0 to 999999999, also before 1970).
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

// One entry of a folder listing.
struct ListedEntry {
    enum class Kind : std::uint8_t {
        File,          // anything that is not a folder: files, links to files, dangling links
        Folder,        // a real sub-folder
        LinkToFolder,  // a symbolic link (or junction) that leads to a folder
    };
    std::string name;  // UTF-8
    Kind kind = Kind::File;
    std::optional<FileTime> listed_time;  // when the listing itself carried the time (Windows)
};

// One folder opened for listing and for reading its files' times. On POSIX the times are read
// relative to the open folder, so the system does not resolve the folder's path again for
// every file; on Windows the listing already carries them.
class FolderListing {
public:
    // Nothing when the folder cannot be opened. `follow_link`: whether a symbolic link at the
    // path itself is followed (the watch folder may be one; sub-folders are opened without).
    static std::optional<FolderListing> open(const std::filesystem::path& folder, bool follow_link) noexcept;

    ~FolderListing();
    FolderListing(FolderListing&& other) noexcept;
    FolderListing& operator=(FolderListing&& other) noexcept;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Appends every entry but "." and ".." in the order the system lists them. False when the
    // listing broke off (what was appended is then incomplete). Call once.
    bool list(std::vector<ListedEntry>& entries);

    // The modification time of a listed entry, following a symbolic link, read now (POSIX) or
    // as the listing gave it (Windows). Nothing when it cannot be read.
    std::optional<FileTime> modification_time(const ListedEntry& entry) const noexcept;

private:
    FolderListing(void* handle, std::filesystem::path path) noexcept
        : handle_(handle), path_(std::move(path)) {}
    void close() noexcept;

    void* handle_;                // DIR* on POSIX; unused on Windows
    std::filesystem::path path_;  // the folder, for what the system only reaches by path
};

}  // namespace orvanta
