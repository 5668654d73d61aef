/*
 * Runs a two-queue hand-off between one calling thread and a few workers. A job is owned by
 * `jobs_` and only pointed to from `waiting_`; workers take pointers and mark jobs done in
 * whatever order they end, while the caller removes jobs strictly from the front, which keeps
 * outcomes in order. One mutex guards both queues, the done flags and `closing_`, and is released
 * during disk work and outcomes.
 */
#include "download/document_placement.h"

#include <algorithm>

namespace orvanta {

DocumentPlacement::DocumentPlacement(std::size_t threads, std::size_t most_pending)
    : thread_count_(std::max<std::size_t>(threads, 1)),
      most_pending_(std::max<std::size_t>(most_pending, 1)) {}

DocumentPlacement::~DocumentPlacement() {
    // An outcome that throws here has nobody left to tell; the others still run, since each
    // job leaves the queue before its outcome runs.
    for (;;) {
        try {
            finish();
            break;
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void DocumentPlacement::place(std::unique_ptr<DocumentFileWriter> writer, Outcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) {
            for (std::size_t i = 0; i < thread_count_; ++i) {
                threads_.emplace_back([this] { work(); });
            }
        }
        auto job = std::make_unique<Job>();
        job->writer = std::move(writer);
        job->outcome = std::move(outcome);
        waiting_.push_back(job.get());
        jobs_.push_back(std::move(job));
    }
    work_ready_.notify_one();
    hand_back(most_pending_);
}

void DocumentPlacement::finish() {
    hand_back(0);
}

void DocumentPlacement::hand_back(std::size_t most_left) {
    std::unique_lock lock(mutex_);
    while (!jobs_.empty()) {
        // A finished front job is handed back whatever the limit; an unfinished one is waited for
        // only above it. With a limit of 16, the 17th pending job makes the caller wait, while 0
        // drains everything.
        if (!jobs_.front()->done) {
            if (jobs_.size() <= most_left) return;
            job_done_.wait(lock, [&] { return jobs_.front()->done; });
        }
        std::unique_ptr<Job> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // The writer goes first: a document that failed leaves no temporary behind by the time
        // its failure is told.
        job->writer.reset();
        job->outcome(job->failure, job->disk_full);
        lock.lock();
    }
}

void DocumentPlacement::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
        // Closing alone does not end a worker: it leaves only once nothing is waiting.
        if (waiting_.empty()) return;
        Job* job = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        std::optional<std::string> failure;
        try {
            failure = job->writer->put_in_place();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Read before `done` is set, because from then on the caller may destroy the job and its
        // writer.
        const bool disk_full = failure && job->writer->disk_full();
        lock.lock();
        job->failure = std::move(failure);
        job->disk_full = disk_full;
        job->done = true;
        job_done_.notify_all();
    }
}

}  // namespace orvanta
