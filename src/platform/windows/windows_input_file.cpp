// Reading a file through one Win32 handle. Shared for reading, writing and deleting, so the
// issuing system can keep writing or replace the file while we read it.
#include <windows.h>

#include <limits>

#include "platform/input_file.h"

namespace orvanta {

namespace {

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

std::optional<InputFile> InputFile::open(const std::filesystem::path& path) noexcept {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    // A folder does not open without backup semantics; a pipe or a console does, so ask.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return std::nullopt;
    }
    return InputFile(reinterpret_cast<std::intptr_t>(h));
}

void InputFile::close() noexcept {
    if (handle_ != kClosed) CloseHandle(as_handle(handle_));
    handle_ = kClosed;
}

std::optional<std::uint64_t> InputFile::size() const noexcept {
    LARGE_INTEGER size{};
    if (handle_ == kClosed || !GetFileSizeEx(as_handle(handle_), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::ptrdiff_t InputFile::read(char* buffer, std::size_t capacity) noexcept {
    if (handle_ == kClosed) return -1;
    const DWORD want = capacity > std::numeric_limits<DWORD>::max() / 2
                           ? std::numeric_limits<DWORD>::max() / 2
                           : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

bool InputFile::rewind() noexcept {
    LARGE_INTEGER start{};
    return handle_ != kClosed && SetFilePointerEx(as_handle(handle_), start, nullptr, FILE_BEGIN) != 0;
}

}  // namespace orvanta
