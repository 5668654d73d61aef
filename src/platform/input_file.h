#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvanta {

// One regular file opened for reading. Its size and its bytes come from the same open handle,
// so a file renamed or replaced meanwhile cannot mix two versions, and nothing is held in memory
// but what the caller reads.
class InputFile {
public:
    // Nothing when the path cannot be opened or names something other than a regular file (a
    // folder, a pipe, a device; a symbolic link counts as what it points to). Never blocks.
    static std::optional<InputFile> open(const std::filesystem::path& path) noexcept;

    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The size of the open file as of now; nothing when the system cannot tell.
    std::optional<std::uint64_t> size() const noexcept;

    // Reads up to `capacity` bytes at the current position: how many were read, 0 at the end,
    // -1 when the read failed.
    std::ptrdiff_t read(char* buffer, std::size_t capacity) noexcept;

    // Goes back to the first byte; false when the system refuses.
    bool rewind() noexcept;

private:
    explicit InputFile(std::intptr_t handle) noexcept : handle_(handle) {}
    void close() noexcept;

    // No file: -1 is both POSIX's "no descriptor" and Windows' INVALID_HANDLE_VALUE.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_;  // a file descriptor on POSIX, a HANDLE on Windows
};

}  // namespace orvanta
