#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

// What a folder watcher saw since it was last asked.
struct FolderChanges {
    // Paths relative to the watched folder that were created, written, touched or renamed into
    // the tree: files and folders alike, possibly the same one several times. A folder that
    // appears is reported itself, and with it whatever files the watcher already found inside
    // (those may also be missing: whoever must see them all lists the folder).
    std::vector<std::filesystem::path> paths;
    // The system dropped changes (its queue or buffer ran over): anything may have changed.
    bool overflow = false;
    // Not empty: the watcher has stopped working for good, and this says why (Portuguese,
    // without accents, for a log line). Nothing more will be reported.
    std::string failure;

    bool empty() const { return paths.empty() && !overflow && failure.empty(); }
};

// Changes under one folder tree, as the system reports them (inotify on Linux, one
// ReadDirectoryChangesW over the subtree on Windows). Only the thread that waits asks it; wake()
// may come from any thread.
class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;

    // Blocks until there is something to report, wake() is called or `limit` has passed, and
    // returns what was seen (nothing on a wake or a time-out).
    virtual FolderChanges wait_for_changes(std::chrono::milliseconds limit) = 0;

    // Makes a wait under way, or the next one, return at once.
    virtual void wake() = 0;

    // True while another program holds the file open and lets nobody else read it (a writer
    // on Windows that opened it without sharing); such a file is still being written. Always
    // false where the system has no such opening (POSIX).
    virtual bool held_by_writer(const std::filesystem::path& file) const = 0;
};

// The system's watcher over the tree under `folder`; nothing, with the reason in `failure`,
// when it cannot watch it (the folder is missing, the system's limit of watched folders is
// reached, a network folder that does not report changes). Behind Platform::watch_folder.
std::unique_ptr<FolderWatcher> make_native_folder_watcher(const std::filesystem::path& folder,
                                                          std::string& failure);

}  // namespace orvanta
