// Windows side of the platform layer: DPAPI for stored passwords, MoveFileEx for atomic
// replacement, CreateProcessW for child programs. Nothing outside this folder includes
// <windows.h>.

// <wincrypt.h> relies on the types <windows.h> declares, so the order is fixed by hand and kept
// out of the formatter's include sorting.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/folder_path.h"
#include "platform/folder_watcher.h"
#include "platform/platform.h"
#include "platform/windows/windows_process.h"

namespace orvanta {

namespace {

// Always returns false, so a failing caller can record the Win32 code and return in one
// expression. A null error pointer drops the code; on success nothing here runs and the caller's
// error_code keeps its old value.
bool failed_with(DWORD code, std::error_code* error) {
    if (error) *error = std::error_code(static_cast<int>(code), std::system_category());
    return false;
}

// Holds no state but the run mode, so its methods depend on their arguments and the system alone.
// Process work, folder watching and path normalising are handed on; file replacement and secrets
// are done here.
class WindowsPlatform final : public Platform {
public:
    explicit WindowsPlatform(RunMode run_mode) : run_mode_(run_mode) {}

    bool is_windows() const override { return true; }

    std::string_view text_line_end() const override { return "\r\n"; }

    // Writes the bytes to a temporary beside the target, flushes and closes it, then renames it
    // over the target, so a reader of that name finds the old content or the new, not a
    // half-written file. Empty bytes are valid and leave an empty file.
    bool atomic_replace(const std::filesystem::path& target, std::string_view bytes,
                        std::error_code* error) override {
        DWORD attributes = GetFileAttributesW(target.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a target that does
        // not exist yet would look read-only and could never be created.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return failed_with(ERROR_ACCESS_DENIED, error);
        // One write call takes at most 4 GiB; nothing the agent writes comes near it.
        if (bytes.size() > MAXDWORD) return failed_with(ERROR_FILE_TOO_LARGE, error);
        // The temporary must share the target's folder: a rename cannot cross volumes, and no
        // copying is allowed in the move flags. A bare file name has no parent, so the current
        // folder stands in.
        std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : L".";
        // Process and thread ids keep two simultaneous writers of one target apart. For
        // "state.json" in process 12, thread 34, the name is ".state.json.12.34.tmp".
        std::filesystem::path temp =
            folder / (L"." + target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                      L"." + std::to_wstring(GetCurrentThreadId()) + L".tmp");
        // CREATE_ALWAYS empties a leftover temporary of the same name; share mode 0 keeps others
        // from opening it while it is being written.
        HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return failed_with(GetLastError(), error);
        // The first call that fails names the reason (read before anything else can change it);
        // the temporary goes whatever happened.
        DWORD failure = ERROR_SUCCESS;
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            failure = GetLastError();
        } else if (written != bytes.size()) {
            failure = ERROR_HANDLE_DISK_FULL;  // a short write on a file is the disk running out
        } else if (!FlushFileBuffers(file)) {
            failure = GetLastError();
        }
        // Closing has to come before the move, since the handle does not share delete access and
        // would block the rename. A close error counts only if nothing failed earlier, so the
        // first reason is kept.
        if (!CloseHandle(file) && failure == ERROR_SUCCESS) failure = GetLastError();
        if (failure == ERROR_SUCCESS &&
            !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            failure = GetLastError();
        if (failure == ERROR_SUCCESS) return true;
        DeleteFileW(temp.c_str());
        return failed_with(failure, error);
    }

    // Without the local-machine flag, DPAPI ties the result to the current Windows account. The
    // result is binary and may hold zero bytes, so it must be stored with its length. Nullopt
    // means the system refused.
    std::optional<std::string> protect_secret(std::string_view plain) override {
        DATA_BLOB in{static_cast<DWORD>(plain.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        DATA_BLOB out{};
        // With UI forbidden the call fails instead of showing a prompt, which nobody could answer
        // when running as a service.
        if (!CryptProtectData(&in, L"OrvantaSync", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out)) {
            return std::nullopt;
        }
        std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return sealed;
    }

    // Reverses protect_secret. Data that is damaged or was sealed under another account gives
    // nullopt.
    std::optional<std::string> unprotect_secret(std::string_view sealed) override {
        DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return std::nullopt;
        }
        std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
        // The system's buffer holds the clear text, so it is wiped before being freed;
        // SecureZeroMemory is used because a plain memset just before a free may be optimised
        // away.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }

    std::string normalise_chosen_folder(std::string_view path) const override {
        return normalise_folder_path(path, PathStyle::Windows);
    }

    std::tm to_local_tm(std::time_t t) const override {
        std::tm out{};
        // Microsoft's localtime_s takes the destination first, the reverse of the C11 order.
        localtime_s(&out, &t);
        return out;
    }

    ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds time_limit) override {
        // The namespace qualifier is needed: a bare run_program would find this member and call
        // itself without end.
        return windows::run_program(program, arguments, time_limit);
    }

    bool launch_detached(const LaunchRequest& request, std::string* error) override {
        return windows::launch_detached(request, error);
    }

    std::optional<std::filesystem::path> executable_path() const override {
        return windows::executable_path();
    }

    RunMode run_mode() const override { return run_mode_; }

    std::unique_ptr<FolderWatcher> watch_folder(const std::filesystem::path& folder,
                                                std::string& failure) override {
        return make_native_folder_watcher(folder, failure);
    }

private:
    RunMode run_mode_;
};

}  // namespace

// The folder is ignored because DPAPI keeps its own keys.
std::unique_ptr<Platform> make_native_platform(const std::filesystem::path& /*secret_dir*/,
                                               RunMode run_mode) {
    return std::make_unique<WindowsPlatform>(run_mode);
}

std::filesystem::path default_secret_dir() {
    // An unset or empty APPDATA falls through to a relative folder, which then depends on the
    // current directory.
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) {
        return std::filesystem::path(appdata) / L"OrvantaSync";
    }
    return std::filesystem::path(L".orvanta-sync");
}

}  // namespace orvanta
