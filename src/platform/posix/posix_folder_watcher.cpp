// The folder watcher on Linux: one inotify instance with a watch on every folder of the tree.
// inotify watches one folder, not a tree, so folders that appear get their watches as they are
// reported, and folders that leave the tree have theirs dropped.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/folder_watcher.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// What makes a file worth another look: it was created, written, closed after writing, touched
// (a new time) or renamed in. Renames out matter only for folders, whose watches must go.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO |
                                      IN_MOVED_FROM | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// File systems whose changes made on other machines never reach inotify.
bool is_network_file_system(const fs::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<std::uint32_t>(info.f_type)) {
        case 0x6969U:      // NFS
        case 0x517BU:      // SMB
        case 0xFF534D42U:  // CIFS
        case 0xFE534D42U:  // SMB2
            return true;
        default:
            return false;
    }
}

// True when `path` is `folder` or lies under it.
bool is_within(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

std::string errno_text(int error_number) {
    return system_error_text(std::error_code(error_number, std::generic_category()));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

class InotifyWatcher final : public FolderWatcher {
public:
    InotifyWatcher(fs::path root, int inotify_fd, int wake_fd)
        : root_(std::move(root)), inotify_(inotify_fd), wake_(wake_fd) {}

    // Watches every folder of the tree; false with the reason when the system refuses.
    bool start(std::string& failure) {
        failure = add_tree({});
        if (failure.empty() && !folders_.contains(root_watch_)) failure = "a pasta nao pode ser observada";
        return failure.empty();
    }

    FolderChanges wait_for_changes(std::chrono::milliseconds limit) override {
        FolderChanges changes;
        if (!failure_.empty()) return changes;
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        const long long ms = std::clamp<long long>(limit.count(), 0, INT_MAX);
        const int ready = ::poll(fds, 2, static_cast<int>(ms));
        if (ready < 0) return changes;  // EINTR: the caller simply asks again
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
        }
        if ((fds[0].revents & POLLIN) != 0) read_events(changes);
        changes.failure = failure_;
        return changes;
    }

    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }

    bool held_by_writer(const fs::path&) const override { return false; }

private:
    // Adds a watch to the folder at `relative` and to every real folder below it. Returns the
    // reason when the system's limit is reached; a folder gone meanwhile or closed to us is
    // passed over, as the scan passes it over. What was written into a new folder before its
    // watch existed reported nothing: its files found here go to `found` when given.
    std::string add_tree(const fs::path& relative, std::vector<fs::path>* found = nullptr) {
        std::vector<fs::path> pending{relative};
        std::vector<ListedEntry> entries;
        while (!pending.empty()) {
            const fs::path folder = std::move(pending.back());
            pending.pop_back();
            const bool is_root = folder.empty();
            const fs::path full = is_root ? root_ : root_ / folder;
            // The watch folder itself may be a link to a folder; links below it are not followed,
            // as the scan does not enter them.
            const int wd = ::inotify_add_watch(inotify_.get(), full.c_str(),
                                               kFolderMask | (is_root ? 0 : IN_DONT_FOLLOW));
            if (wd < 0) {
                if (errno == ENOSPC) {
                    return "limite de pastas observadas do sistema atingido (fs.inotify.max_user_watches)";
                }
                if (errno == ENOMEM) return errno_text(errno);
                if (is_root) return errno_text(errno);
                continue;
            }
            if (is_root) root_watch_ = wd;
            folders_[wd] = folder;
            std::optional<FolderListing> listing = FolderListing::open(full, is_root);
            entries.clear();
            if (!listing || !listing->list(entries)) continue;
            for (const ListedEntry& entry : entries) {
                if (entry.kind == ListedEntry::Kind::Folder) {
                    pending.push_back(folder / path_from_utf8(entry.name));
                } else if (found != nullptr) {
                    found->push_back(folder / path_from_utf8(entry.name));
                }
            }
        }
        return {};
    }

    // Drops the watches of a folder that left the tree and of everything below it.
    void drop_tree(const fs::path& relative) {
        for (auto it = folders_.begin(); it != folders_.end();) {
            if (is_within(it->second, relative)) {
                ::inotify_rm_watch(inotify_.get(), it->first);
                it = folders_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void read_events(FolderChanges& changes) {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
            if (length <= 0) return;  // EAGAIN: all read
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                take(*event, changes);
                if (!failure_.empty()) return;
            }
        }
    }

    void take(const inotify_event& event, FolderChanges& changes) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            changes.overflow = true;
            return;
        }
        const auto folder = folders_.find(event.wd);
        if (folder == folders_.end()) return;  // a watch already dropped
        if (event.wd == root_watch_ && (event.mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF)) != 0) {
            failure_ = "a pasta observada foi removida ou renomeada";
            return;
        }
        if ((event.mask & IN_IGNORED) != 0) {
            folders_.erase(folder);
            return;
        }
        if (event.len == 0) return;  // about the folder itself: its parent reports what matters
        const fs::path path = folder->second / path_from_utf8(event.name);
        if ((event.mask & IN_ISDIR) != 0) {
            if ((event.mask & IN_MOVED_FROM) != 0) {
                drop_tree(path);
            } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                changes.paths.push_back(path);
                failure_ = add_tree(path, &changes.paths);
            }
            return;
        }
        if ((event.mask & IN_MOVED_FROM) != 0) return;
        // A file written in many pieces reports each piece; one mention per run of them is enough.
        if (changes.paths.empty() || changes.paths.back() != path) changes.paths.push_back(path);
    }

    fs::path root_;
    Descriptor inotify_;
    Descriptor wake_;
    int root_watch_ = -1;
    std::unordered_map<int, fs::path> folders_;  // watch -> folder relative to the root
    std::string failure_;
};

}  // namespace

std::unique_ptr<FolderWatcher> make_native_folder_watcher(const fs::path& folder, std::string& failure) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        failure = "pasta nao encontrada";
        return nullptr;
    }
    if (is_network_file_system(folder)) {
        failure = "pasta de rede, que nao informa mudancas feitas em outros computadores";
        return nullptr;
    }
    const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) {
        failure = errno == EMFILE
                      ? "limite de observadores do sistema atingido (fs.inotify.max_user_instances)"
                      : errno_text(errno);
        return nullptr;
    }
    const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        failure = errno_text(errno);
        ::close(inotify_fd);
        return nullptr;
    }
    auto watcher = std::make_unique<InotifyWatcher>(folder, inotify_fd, wake_fd);
    if (!watcher->start(failure)) return nullptr;
    return watcher;
}

}  // namespace orvanta
