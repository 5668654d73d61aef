/*
 * Keeps a random key in a file and reads it back. Creation writes the key under a temporary name,
 * hard-links it to the final name and then loads that file, so the caller gets the stored key even
 * if another process put it there first.
 */
#include "platform/posix/secret_key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvanta::posix {

namespace {

bool read_exact(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file before size bytes counts as failure.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_exact(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<SecretKeyFile::Key> SecretKeyFile::load() const {
    int fd = ::open(key_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    Key key{};
    unsigned char extra = 0;
    // The extra read must meet end of file, so a file of 33 bytes is refused just like one of 31.
    bool ok = read_exact(fd, key.data(), key.size()) && ::read(fd, &extra, 1) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}

std::optional<SecretKeyFile::Key> SecretKeyFile::load_or_create() {
    if (auto key = load()) return key;

    std::error_code ec;
    bool created = std::filesystem::create_directories(folder_, ec);
    if (ec) return std::nullopt;
    // A folder that already existed keeps its mode.
    if (created) ::chmod(folder_.c_str(), 0700);

    Key key{};
    randombytes_buf(key.data(), key.size());
    // Write under a temporary name and link it into place, so two processes racing here end up
    // sharing whichever key landed first and nobody ever reads half a key.
    std::filesystem::path temp = folder_ / ("secret.key." + std::to_string(::getpid()) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    bool ok = write_exact(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link() never overwrites an existing name, so EEXIST means a key file is already there and
    // that one is used.
    if (ok) ok = ::link(temp.c_str(), key_path().c_str()) == 0 || errno == EEXIST;
    ::unlink(temp.c_str());
    if (!ok) return std::nullopt;
    return load();
}

}  // namespace orvanta::posix
