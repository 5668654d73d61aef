#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/document_file.h"

namespace orvanta {

// Puts downloaded documents in place (forced onto the disk, then renamed over their names) on
// a few threads of its own. Saving a document durably is mostly waiting for the disk, and
// several forced syncs at once cost the disk little more than one; meanwhile the caller goes
// on with the next request. What each placement came to is handed back on the caller's
// thread, in the order the documents were handed in, so a document is counted only once it is
// on disk under its name.
class DocumentPlacement {
public:
    // The failure text, or nullopt once the document is in place; and whether the failure was
    // a full disk.
    using Outcome = std::function<void(const std::optional<std::string>& failure, bool disk_full)>;

    explicit DocumentPlacement(std::size_t threads = 4, std::size_t most_pending = 16);
    // Waits for every document handed in and hands back their outcomes.
    ~DocumentPlacement();
    DocumentPlacement(const DocumentPlacement&) = delete;
    DocumentPlacement& operator=(const DocumentPlacement&) = delete;

    // Hands a document over, its bytes written. Hands back the outcomes ready by now, and
    // waits for the oldest while `most_pending` are still on their way.
    void place(std::unique_ptr<DocumentFileWriter> writer, Outcome outcome);
    // Waits for every document handed in and hands back their outcomes.
    void finish();

private:
    struct Job {
        std::unique_ptr<DocumentFileWriter> writer;
        Outcome outcome;
        std::optional<std::string> failure;
        bool disk_full = false;
        bool done = false;
    };

    void work();
    // Runs the outcomes of the oldest jobs that are done, waiting while more than
    // `most_left` jobs remain.
    void hand_back(std::size_t most_left);

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    bool closing_ = false;
    std::deque<std::unique_ptr<Job>> jobs_;  // oldest first, until their outcome has run
    std::deque<Job*> waiting_;               // not yet taken by a thread
    const std::size_t thread_count_;
    const std::size_t most_pending_;
    std::vector<std::thread> threads_;  // started with the first document
};

}  // namespace orvanta
