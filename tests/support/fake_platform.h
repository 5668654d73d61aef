#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "support/fake_folder_watcher.h"

namespace orvanta::testing {

// A platform for tests: secrets and time zones come from the real one (keyed inside the test's
// folder), while everything a test needs to steer or watch is scripted and recorded: which
// system it claims to be, the programs it is asked to run, the launches, the executable's path
// and the run mode. Thread-safe.
class FakePlatform final : public Platform {
public:
    explicit FakePlatform(const std::filesystem::path& secret_dir);

    struct ProgramCall {
        std::string program;
        std::vector<std::string> arguments;
        std::chrono::milliseconds time_limit{};
    };

    // --- script ---
    bool windows = false;
    RunMode mode = RunMode::Development;
    std::optional<std::filesystem::path> exe_path;
    // What run_program answers; by default the program exits with code 0.
    std::function<ProcessOutcome(const ProgramCall&)> program_answer;
    // What launch_detached answers: an empty error means the launch succeeds.
    std::optional<std::string> launch_error;
    // Launches are recorded and also started for real by the native platform (end-to-end tests).
    bool launch_for_real = false;
    // Durable replace syncs to disk like the real one; tests that write thousands of times and
    // only care about the bytes turn it off.
    bool durable_replace = true;
    // Folders where atomic_replace fails with the chosen error, writing nothing: a read-only
    // folder (the tests also run as root, whom folder modes do not stop), a full disk.
    struct RefusingFolder {
        std::filesystem::path folder;
        std::error_code error = std::make_error_code(std::errc::permission_denied);
    };
    std::vector<RefusingFolder> refusing_folders;
    // Runs before each atomic_replace, on the writing thread (a slow disk, say); none by default.
    std::function<void(const std::filesystem::path& target)> before_replace;
    // Folder watching: by default a fake watcher that reports what watch_feed is given; with
    // watch_failure set, no watcher and that reason; with watch_for_real, the system's own.
    std::shared_ptr<FakeWatchFeed> watch_feed = std::make_shared<FakeWatchFeed>();
    std::optional<std::string> watch_failure;
    bool watch_for_real = false;

    // --- record ---
    std::vector<ProgramCall> program_calls() const;
    std::vector<LaunchRequest> launches() const;
    // The folders watch_folder was asked to watch, in order, each once its watch was in place.
    std::vector<std::filesystem::path> watched_folders() const;

    // --- Platform ---
    bool is_windows() const override { return windows; }
    std::string_view text_line_end() const override { return native_->text_line_end(); }
    bool atomic_replace(const std::filesystem::path& target, std::string_view bytes,
                        std::error_code* error = nullptr) override;
    std::optional<std::string> protect_secret(std::string_view plain) override {
        return native_->protect_secret(plain);
    }
    std::optional<std::string> unprotect_secret(std::string_view sealed) override {
        return native_->unprotect_secret(sealed);
    }
    std::string normalise_chosen_folder(std::string_view path) const override {
        return native_->normalise_chosen_folder(path);
    }
    std::tm to_local_tm(std::time_t t) const override { return native_->to_local_tm(t); }
    ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds time_limit) override;
    bool launch_detached(const LaunchRequest& request, std::string* error) override;
    std::optional<std::filesystem::path> executable_path() const override { return exe_path; }
    RunMode run_mode() const override { return mode; }
    std::unique_ptr<FolderWatcher> watch_folder(const std::filesystem::path& folder,
                                                std::string& failure) override;

private:
    std::unique_ptr<Platform> native_;
    mutable std::mutex mutex_;
    std::vector<ProgramCall> program_calls_;
    std::vector<LaunchRequest> launches_;
    std::vector<std::filesystem::path> watched_folders_;
};

// Answers for program_answer.
ProcessOutcome exited_with(int code);
ProcessOutcome timed_out();
ProcessOutcome failed_to_start(std::string why);

}  // namespace orvanta::testing
