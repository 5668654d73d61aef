#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/disk_storage.h"

namespace orvanta {

bool sync_file_to_disk(const std::filesystem::path& path) noexcept {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    return rc == 0 && closed;
}

bool on_network_file_system(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    if (ec || folder.empty()) return false;
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    // The magic numbers of the kernel's network file systems (linux/magic.h and the file
    // systems' own headers).
    switch (static_cast<std::uint32_t>(info.f_type)) {
        case 0x6969u:      // NFS
        case 0x517Bu:      // SMB (old)
        case 0xFF534D42u:  // CIFS
        case 0xFE534D42u:  // SMB2/3
        case 0x564Cu:      // NCP
        case 0x5346414Fu:  // AFS
        case 0x6B414653u:  // kAFS
        case 0x73757245u:  // Coda
        case 0x00C36400u:  // Ceph
        case 0x01021997u:  // 9P (shares of a host with its virtual machines)
            return true;
        default:
            return false;
    }
}

}  // namespace orvanta
