// Windows side of the platform layer: DPAPI for stored passwords, MoveFileEx for atomic
// replacement. Nothing outside this folder includes <windows.h>.
#include <wincrypt.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/folder_path.h"
#include "platform/platform.h"

namespace orvanta {

namespace {

class WindowsPlatform final : public Platform {
public:
    std::string_view text_line_end() const override { return "\r\n"; }

    bool atomic_replace(const std::filesystem::path& target, std::string_view bytes) override {
        DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
        std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : L".";
        std::filesystem::path temp =
            folder / (L"." + target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                      L"." + std::to_wstring(GetCurrentThreadId()) + L".tmp");
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(file);
        ok = CloseHandle(file) && ok;
        if (ok)
            ok =
                MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) DeleteFileW(temp.c_str());
        return ok;
    }

    std::optional<std::string> protect_secret(std::string_view plain) override {
        DATA_BLOB in{static_cast<DWORD>(plain.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, L"OrvantaSync", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out)) {
            return std::nullopt;
        }
        std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return sealed;
    }

    std::optional<std::string> unprotect_secret(std::string_view sealed) override {
        DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return std::nullopt;
        }
        std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }

    std::string normalise_chosen_folder(std::string_view path) const override {
        return normalise_folder_path(path, PathStyle::Windows);
    }

    std::tm to_local_tm(std::time_t t) const override {
        std::tm out{};
        localtime_s(&out, &t);
        return out;
    }
};

}  // namespace

std::unique_ptr<Platform> make_native_platform(const std::filesystem::path& /*secret_dir*/) {
    return std::make_unique<WindowsPlatform>();
}

std::filesystem::path default_secret_dir() {
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) {
        return std::filesystem::path(appdata) / L"OrvantaSync";
    }
    return std::filesystem::path(L".orvanta-sync");
}

}  // namespace orvanta
