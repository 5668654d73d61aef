#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "platform/folder_watcher.h"

namespace orvanta::testing {

// What a test tells the fake watchers: the changes they will report, one batch per wait, in the
// order pushed, and the files a "writer" holds open. Thread-safe.
class FakeWatchFeed {
public:
    void push(FolderChanges changes);
    void report(std::vector<std::filesystem::path> relative_paths);
    void report_overflow();
    void report_failure(std::string why);

    void hold(const std::filesystem::path& file);
    void release(const std::filesystem::path& file);
    bool held(const std::filesystem::path& file) const;

    // The next batch, waiting up to `limit` for one; nothing on a wake or when the time is up.
    FolderChanges next(std::chrono::milliseconds limit);
    void wake();
    // Batches pushed and not yet taken.
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FolderChanges> batches_;
    std::set<std::filesystem::path> held_;
    bool woken_ = false;
};

// A watcher that reports what its feed is given.
class FakeFolderWatcher final : public FolderWatcher {
public:
    explicit FakeFolderWatcher(std::shared_ptr<FakeWatchFeed> feed) : feed_(std::move(feed)) {}

    FolderChanges wait_for_changes(std::chrono::milliseconds limit) override { return feed_->next(limit); }
    void wake() override { feed_->wake(); }
    bool held_by_writer(const std::filesystem::path& file) const override { return feed_->held(file); }

private:
    std::shared_ptr<FakeWatchFeed> feed_;
};

}  // namespace orvanta::testing
