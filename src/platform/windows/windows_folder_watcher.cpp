// The folder watcher on Windows: one ReadDirectoryChangesW over the whole subtree, overlapped so
// that a wait can also end on a wake or a time-out. The call is kept pending between waits, so
// changes made while the agent uploads are buffered by the system, not lost.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/folder_watcher.h"
#include "platform/system_error_text.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// 64 KB: the largest buffer a watch over a network folder accepts.
constexpr DWORD kBufferSize = 64 * 1024;

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

std::string windows_error(DWORD code) {
    return system_error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_ != nullptr) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

class DirectoryChangesWatcher final : public FolderWatcher {
public:
    DirectoryChangesWatcher(HANDLE folder, HANDLE done, HANDLE wake)
        : folder_(folder), done_(done), wake_(wake) {
        overlapped_.hEvent = done_.get();
    }

    ~DirectoryChangesWatcher() override {
        if (pending_) {
            // The system writes into our buffer until the cancelled call has ended.
            CancelIoEx(folder_.get(), &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
        }
    }

    // Asks for the first changes; false with the reason when the folder cannot report any.
    bool start(std::string& failure) {
        failure = request();
        return failure.empty();
    }

    FolderChanges wait_for_changes(std::chrono::milliseconds limit) override {
        FolderChanges changes;
        if (!failure_.empty()) return changes;
        const HANDLE events[2] = {done_.get(), wake_.get()};
        const DWORD ms = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
        const DWORD which = WaitForMultipleObjects(2, events, FALSE, ms);
        if (which != WAIT_OBJECT_0) return changes;  // woken, or the time is up
        pending_ = false;
        DWORD length = 0;
        if (!GetOverlappedResult(folder_.get(), &overlapped_, &length, FALSE)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NOTIFY_ENUM_DIR) {
                changes.overflow = true;
            } else {
                failure_ = windows_error(error);
            }
        } else if (length == 0) {
            // More changes than the buffer holds: the system kept none of them.
            changes.overflow = true;
        } else {
            parse(length, changes);
        }
        if (failure_.empty()) failure_ = request();
        changes.failure = failure_;
        return changes;
    }

    void wake() override { SetEvent(wake_.get()); }

    bool held_by_writer(const fs::path& file) const override {
        // Opening it the way we read it fails with a sharing violation only while someone holds
        // it without letting others read or write.
        HANDLE h =
            CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
        CloseHandle(h);
        return false;
    }

private:
    std::string request() {
        ResetEvent(done_.get());
        if (!ReadDirectoryChangesW(folder_.get(), buffer_, kBufferSize, TRUE, kNotifyFilter, nullptr,
                                   &overlapped_, nullptr)) {
            const DWORD error = GetLastError();
            // A network folder that keeps no change journal answers so.
            if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) {
                return "pasta de rede ou disco que nao informa mudancas";
            }
            return windows_error(error);
        }
        pending_ = true;
        return {};
    }

    void parse(DWORD length, FolderChanges& changes) const {
        for (DWORD at = 0; at < length;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
            const bool arrived = info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_MODIFIED ||
                                 info->Action == FILE_ACTION_RENAMED_NEW_NAME;
            if (arrived) {
                const fs::path path(std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
                // A file written in many pieces reports each piece; one mention per run is enough.
                if (changes.paths.empty() || changes.paths.back() != path) changes.paths.push_back(path);
            }
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }

    Handle folder_;
    Handle done_;
    Handle wake_;
    OVERLAPPED overlapped_{};
    alignas(DWORD) BYTE buffer_[kBufferSize];
    bool pending_ = false;
    std::string failure_;
};

}  // namespace

std::unique_ptr<FolderWatcher> make_native_folder_watcher(const fs::path& folder, std::string& failure) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        failure = "pasta nao encontrada";
        return nullptr;
    }
    HANDLE h = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failure = windows_error(GetLastError());
        return nullptr;
    }
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto watcher = std::make_unique<DirectoryChangesWatcher>(h, done, wake);
    if (done == nullptr || wake == nullptr) {
        failure = windows_error(GetLastError());
        return nullptr;
    }
    if (!watcher->start(failure)) return nullptr;
    return watcher;
}

}  // namespace orvanta
