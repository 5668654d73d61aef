/*
 * Passes scripted folder changes from a test thread to a thread waiting in next(). The report
 * functions build a batch and hand it to push(), which queues it and signals the condition
 * variable; wake() ends a wait without a batch. Held files are a separate set under the same
 * mutex, and changing it wakes nobody.
 */
#include "support/fake_folder_watcher.h"

namespace orvanta::testing {

void FakeWatchFeed::push(FolderChanges changes) {
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(std::move(changes));
    }
    changed_.notify_all();
}

void FakeWatchFeed::report(std::vector<std::filesystem::path> relative_paths) {
    FolderChanges changes;
    changes.paths = std::move(relative_paths);
    push(std::move(changes));
}

void FakeWatchFeed::report_overflow() {
    FolderChanges changes;
    changes.overflow = true;
    push(std::move(changes));
}

void FakeWatchFeed::report_failure(std::string why) {
    FolderChanges changes;
    changes.failure = std::move(why);
    push(std::move(changes));
}

void FakeWatchFeed::hold(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    // Paths are compared as written, not resolved on disk. Holding a file twice still takes a
    // single release.
    held_.insert(file);
}

void FakeWatchFeed::release(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    held_.erase(file);
}

bool FakeWatchFeed::held(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    return held_.contains(file);
}

FolderChanges FakeWatchFeed::next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a batch or wake that came earlier is not lost.
    changed_.wait_for(lock, limit, [this] { return woken_ || !batches_.empty(); });
    // Several wakes before this point count as one. If a batch is also queued, the wake is used up
    // and the batch is returned.
    woken_ = false;
    if (batches_.empty()) return {};
    FolderChanges changes = std::move(batches_.front());
    // One batch per call: after two reports the first next() leaves pending() at 1.
    batches_.pop_front();
    return changes;
}

void FakeWatchFeed::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

std::size_t FakeWatchFeed::pending() const {
    std::lock_guard lock(mutex_);
    return batches_.size();
}

}  // namespace orvanta::testing
