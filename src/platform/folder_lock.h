#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta {

// The lock that makes one agent per working folder, whatever mode it runs in and whatever its
// environment. The lock file lives in the folder itself, so two agents on one folder meet there
// even when they run as different users or with different environment variables. The system
// holds the lock for the open file: when the holder dies, however it dies, the lock is free again
// and the next start takes it over.
//
// The holder writes its mode into the file ("window", "headless", ...), so a later start can
// tell a window it may bring forward from an agent it must refuse, and its process id on the
// next line, through which an agent without a window can be asked to stop. The file itself
// stays.
class FolderLock {
public:
    static constexpr const char* LOCK_FILE = "orvanta-sync.lock";

    enum class Outcome {
        Taken,  // this process now holds the folder
        Held,   // another process holds it; holder() says in which mode
        // The lock file cannot be created or locked, or is not the agent's to use (a link, not a
        // regular file, another user's); error() says why. Nothing was written to it.
        Unusable,
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // One attempt, without waiting. On Taken, mode and this process's id are written into the
    // file.
    Outcome try_take(const std::filesystem::path& folder, std::string_view mode);

    // The mode the holder wrote; empty while it is still starting (locked, not yet written).
    std::string holder() const;

    // Why the last attempt was Unusable; empty after any other outcome.
    const std::string& error() const { return error_; }

    // Lets the folder go (the destructor does the same).
    void release();

private:
    std::intptr_t handle_ = -1;  // a file descriptor on POSIX, a HANDLE on Windows
    std::filesystem::path file_;
    std::string error_;
};

}  // namespace orvanta
