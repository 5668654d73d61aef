#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/input_file.h"

namespace orvanta {

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) noexcept {
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer. It changes
    // nothing for a regular file, the only kind we keep.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return InputFile(fd);
}

void InputFile::close() noexcept {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

std::optional<std::uint64_t> InputFile::size() const noexcept {
    struct stat st {};
    if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::ptrdiff_t InputFile::read(char* buffer, std::size_t capacity) noexcept {
    if (handle_ == kClosed) return -1;
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, capacity);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

bool InputFile::rewind() noexcept {
    return handle_ != kClosed && ::lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0;
}

}  // namespace orvanta
