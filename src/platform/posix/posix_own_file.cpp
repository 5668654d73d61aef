/*
 * Accepts a path that is missing or a singly linked regular file of the effective user; symlinks
 * fail.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_file.h"

namespace orvanta {

bool is_absent_or_own_file(const std::filesystem::path& path) noexcept {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

}  // namespace orvanta
