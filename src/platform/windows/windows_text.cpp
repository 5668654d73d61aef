/*
 * Converts text between UTF-8 and UTF-16 and puts Windows error codes into words. Both conversions
 * call the system function twice: first without an output buffer, to learn the size, then to fill
 * a string of exactly that size. The error text arrives as UTF-16 and goes through the same
 * narrowing.
 */
#include "platform/windows/windows_text.h"

#include <windows.h>

namespace orvanta::windows {

std::optional<std::wstring> widen(std::string_view utf8) {
    // The system call fails on a length of zero, so without this line empty text would come back
    // as invalid UTF-8.
    if (utf8.empty()) return std::wstring();
    const int in_size = static_cast<int>(utf8.size());
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, wide.data(), size) != size)
        return std::nullopt;
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    const int in_size = static_cast<int>(utf16.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in_size, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), in_size, text.data(), size, nullptr, nullptr);
    return text;
}

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        std::wstring_view message(buffer, length);
        while (!message.empty() &&
               (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
            message.remove_suffix(1);
        text = narrow(message);
    }
    // The system allocated this buffer and `message` only views it, so it is freed after narrow()
    // has made its copy.
    if (buffer) LocalFree(buffer);
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

}  // namespace orvanta::windows
