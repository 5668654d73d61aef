#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_listing.h"

namespace orvanta {

namespace {

DIR* as_dir(void* handle) {
    return static_cast<DIR*>(handle);
}

// What a symbolic link leads to: only a folder makes it something other than a file (a
// dangling link is a file whose time cannot be read).
ListedEntry::Kind kind_behind_link(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return ListedEntry::Kind::LinkToFolder;
    return ListedEntry::Kind::File;
}

// The type the listing gives saves a stat for nearly every entry; some file systems leave it
// unknown and then we ask.
ListedEntry::Kind kind_of(int dir_fd, const dirent& e) {
    switch (e.d_type) {
        case DT_DIR:
            return ListedEntry::Kind::Folder;
        case DT_LNK:
            return kind_behind_link(dir_fd, e.d_name);
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(dir_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ListedEntry::Kind::File;
            if (S_ISLNK(st.st_mode)) return kind_behind_link(dir_fd, e.d_name);
            return S_ISDIR(st.st_mode) ? ListedEntry::Kind::Folder : ListedEntry::Kind::File;
        }
        default:
            return ListedEntry::Kind::File;
    }
}

}  // namespace

std::optional<FolderListing> FolderListing::open(const std::filesystem::path& folder,
                                                 bool follow_link) noexcept {
    try {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
        const int fd = ::open(folder.c_str(), flags);
        if (fd < 0) return std::nullopt;
        DIR* dir = ::fdopendir(fd);  // owns the descriptor from here on
        if (dir == nullptr) {
            ::close(fd);
            return std::nullopt;
        }
        return FolderListing(dir, folder);
    } catch (...) {
        return std::nullopt;
    }
}

void FolderListing::close() noexcept {
    if (handle_ != nullptr) ::closedir(as_dir(handle_));
    handle_ = nullptr;
}

bool FolderListing::list(std::vector<ListedEntry>& entries) {
    if (handle_ == nullptr) return false;
    DIR* dir = as_dir(handle_);
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) return errno == 0;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ListedEntry& entry = entries.emplace_back();
        entry.name.assign(e->d_name);
        entry.kind = kind_of(fd, *e);
    }
}

std::optional<FileTime> FolderListing::modification_time(const ListedEntry& entry) const noexcept {
    if (handle_ == nullptr) return std::nullopt;
    struct stat st {};
    if (::fstatat(::dirfd(as_dir(handle_)), entry.name.c_str(), &st, 0) != 0) return std::nullopt;
    return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace orvanta
