#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/folder_lock.h"
#include "platform/system_error_text.h"

namespace orvanta {

FolderLock::~FolderLock() {
    release();
}

FolderLock::Outcome FolderLock::try_take(const std::filesystem::path& folder, std::string_view mode) {
    release();
    error_.clear();
    file_ = folder / LOCK_FILE;
    // The lock is emptied when it is taken and let go: a link put in its place, or a file of
    // someone else's, must never be what gets emptied. O_NOFOLLOW refuses a symbolic link,
    // O_NONBLOCK keeps a pipe of that name from holding the start.
    const int fd =
        ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        const int error = errno;
        error_ = error == ELOOP ? "e um link simbolico"
                                : system_error_text(std::error_code(error, std::generic_category()));
        return Outcome::Unusable;
    }
    struct stat st {};
    const char* refusal = nullptr;
    if (::fstat(fd, &st) != 0) {
        refusal = "nao foi possivel examinar o arquivo";
    } else if (!S_ISREG(st.st_mode)) {
        refusal = "nao e um arquivo comum";
    } else if (st.st_uid != ::geteuid()) {
        refusal = "pertence a outro usuario";
    } else if (st.st_nlink != 1) {
        // A hard link shares its bytes with a file elsewhere.
        refusal = "tem outro nome (link fisico)";
    }
    if (refusal != nullptr) {
        ::close(fd);
        error_ = refusal;
        return Outcome::Unusable;
    }
    // flock belongs to the open file, not to the process's other descriptors of it, and ends with
    // the process: a killed agent leaves a file anyone may lock again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Outcome::Held;
        error_ = system_error_text(std::error_code(error, std::generic_category()));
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
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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
