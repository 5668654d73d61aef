/*
 * Stands in for the operating system in tests, mixing scripted answers with calls to a native
 * platform created in the constructor. Replacing a file passes through the hook, then the refusing
 * folders, then either the native or a quicker write. Programs and launches are recorded before
 * they are answered, so a test also sees the ones that fail. The mutex guards the records, while
 * the script fields are public and mostly read without it, so set them before other threads use
 * the platform.
 */
#include "support/fake_platform.h"

#include <fstream>

namespace orvanta::testing {

namespace fs = std::filesystem;

FakePlatform::FakePlatform(const fs::path& secret_dir) : native_(make_native_platform(secret_dir)) {}

bool FakePlatform::atomic_replace(const fs::path& target, std::string_view bytes, std::error_code* error) {
    const auto fail = [error](std::error_code why) {
        if (error) *error = why;
        return false;
    };
    if (before_replace) before_replace(target);
    for (const RefusingFolder& refusing : refusing_folders) {
        std::error_code ec;
        // equivalent() compares the folders on disk, so another spelling or a symbolic link
        // matches too. It looks at the direct parent, not at folders further up, and a folder that
        // does not exist matches nothing.
        if (fs::equivalent(refusing.folder, target.parent_path(), ec)) return fail(refusing.error);
    }
    if (durable_replace) return native_->atomic_replace(target, bytes, error);
    // Same outcome without the flush to disk: refuse a target without write bits, write a
    // temporary beside it, rename it over.
    std::error_code ec;
    const fs::perms perms = fs::status(target, ec).permissions();
    // Mode 0444 has none of the 0222 bits and is refused; 0644 keeps 0200 and passes. Testing the
    // bits makes this hold for root as well. A target that does not exist yet is let through.
    if (!ec && (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
                   fs::perms::none)
        return fail(std::make_error_code(std::errc::permission_denied));
    fs::path temp = target;
    // Being in the target's folder keeps the temporary on the same file system, which the rename
    // needs.
    temp += ".fake-tmp";
    {
        // The block closes the stream before the rename, so buffered bytes are flushed under the
        // temporary name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return fail(std::make_error_code(std::errc::io_error));
    }
    fs::rename(temp, target, ec);
    return ec ? fail(ec) : true;
}

ProcessOutcome FakePlatform::run_program(const std::string& program,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds time_limit) {
    ProgramCall call{program, arguments, time_limit};
    std::function<ProcessOutcome(const ProgramCall&)> answer;
    {
        std::lock_guard lock(mutex_);
        program_calls_.push_back(call);
        answer = program_answer;
    }
    // Called on a copy and outside the lock, so the answer may take its time or call
    // program_calls() itself. The time limit is recorded, not enforced.
    return answer ? answer(call) : exited_with(0);
}

bool FakePlatform::launch_detached(const LaunchRequest& request, std::string* error) {
    std::lock_guard lock(mutex_);
    launches_.push_back(request);
    // A set launch_error wins over launch_for_real, so nothing is started.
    if (launch_error) {
        if (error) *error = *launch_error;
        return false;
    }
    if (launch_for_real) return native_->launch_detached(request, error);
    return true;
}

std::vector<FakePlatform::ProgramCall> FakePlatform::program_calls() const {
    std::lock_guard lock(mutex_);
    return program_calls_;
}

std::vector<LaunchRequest> FakePlatform::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

ProcessOutcome exited_with(int code) {
    ProcessOutcome outcome;
    outcome.kind = ProcessOutcome::Kind::Exited;
    outcome.exit_code = code;
    return outcome;
}

ProcessOutcome timed_out() {
    ProcessOutcome outcome;
    outcome.kind = ProcessOutcome::Kind::TimedOut;
    outcome.error = "time limit passed";
    return outcome;
}

ProcessOutcome failed_to_start(std::string why) {
    ProcessOutcome outcome;
    outcome.kind = ProcessOutcome::Kind::FailedToStart;
    outcome.error = std::move(why);
    return outcome;
}

std::vector<fs::path> FakePlatform::watched_folders() const {
    std::lock_guard lock(mutex_);
    return watched_folders_;
}

std::unique_ptr<FolderWatcher> FakePlatform::watch_folder(const fs::path& folder, std::string& failure) {
    std::unique_ptr<FolderWatcher> watcher;
    // watch_failure wins over watch_for_real, and the caller then gets a null watcher with the
    // reason in failure.
    if (watch_failure) {
        failure = *watch_failure;
    } else if (watch_for_real) {
        watcher = native_->watch_folder(folder, failure);
    } else {
        // Fake watchers share the one feed, so with several of them a batch goes to whichever asks
        // first.
        watcher = std::make_unique<FakeFolderWatcher>(watch_feed);
    }
    // Recorded once the watch is in place, so a test that sees the folder here knows that a
    // change made from now on is reported.
    std::lock_guard lock(mutex_);
    watched_folders_.push_back(folder);
    return watcher;
}

}  // namespace orvanta::testing
