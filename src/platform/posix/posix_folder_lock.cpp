#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/folder_lock.h"

namespace orvanta {

FolderLock::~FolderLock() {
    release();
}

FolderLock::Outcome FolderLock::try_take(const std::filesystem::path& folder, std::string_view mode) {
    release();
    file_ = folder / LOCK_FILE;
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return Outcome::Unusable;
    }
    // flock belongs to the open file, not to the process's other descriptors of it, and ends with
    // the process: a killed agent leaves a file anyone may lock again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Outcome::Held;
        error_ = std::strerror(error);
        return Outcome::Unusable;
    }
    handle_ = fd;
    const std::string content = std::string(mode) + "\n" + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
        // The lock still holds; only a later start's message loses the mode.
    }
    return Outcome::Taken;
}

std::string FolderLock::holder() const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return {};
    std::string text(buffer, static_cast<std::size_t>(n));
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

void FolderLock::release() {
    if (handle_ < 0) return;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    // Emptied first, so a start that reads it between our unlock and its own lock sees nobody.
    if (::ftruncate(fd, 0) != 0) {
    }
    ::close(fd);
}

}  // namespace orvanta
