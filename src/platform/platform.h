#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvanta {

class FolderWatcher;

// How a program run by Platform::run_program ended.
struct ProcessOutcome {
    enum class Kind {
        Exited,         // ran to its end; exit_code holds its code
        TimedOut,       // passed its time limit and was ended
        FailedToStart,  // could not be started at all; error says why
    };
    Kind kind = Kind::FailedToStart;
    int exit_code = -1;
    std::string error;
};

// A program to start detached: it outlives the agent, inherits no handles, opens no window.
// On Windows a program named without a folder ("cmd") is one of the system's own and is taken
// from the system folder only, never looked for along the search path.
struct LaunchRequest {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // UTF-8, each one argument as the program will see it
    std::filesystem::path directory;     // the working folder the program starts in
    // Windows: the arguments go on the command line exactly as given, joined by blanks, instead
    // of being quoted by the C runtime's rules. For cmd, which reads what follows "/c" by rules
    // of its own; the caller has done the quoting.
    bool verbatim_arguments = false;
};

// Whether the agent runs as its packaged executable or from a developer's build. A build option
// picks it for each executable; it is held as a value so one test binary can run both paths.
enum class RunMode { Development, Packaged };

// Everything that differs between Windows and POSIX sits behind this one interface, so the rest
// of the agent carries no #ifdef. Tests drive the agent through tests/support/fake_platform.
class Platform {
public:
    virtual ~Platform() = default;

    // True on Windows. The Windows-only steps (network shares, the batch replacement script) ask
    // this instead of the compiler, so tests can take the Windows branch on any system.
    virtual bool is_windows() const = 0;

    // The text line end of the platform: "\r\n" on Windows, "\n" elsewhere.
    virtual std::string_view text_line_end() const = 0;

    // Replaces the whole content of target with bytes: a temporary file in the same folder is
    // written, flushed and renamed over the target, so a failure leaves the old file intact.
    // A target marked read-only is not replaced (a permission error). Returns false on any
    // failure, with the system's error in *error when given, so a line can say why (a full
    // disk, a refused folder); never throws.
    virtual bool atomic_replace(const std::filesystem::path& target, std::string_view bytes,
                                std::error_code* error = nullptr) = 0;

    // Per-user protection of a secret. protect_secret returns opaque bytes (nullopt when the
    // platform cannot protect); unprotect_secret returns nullopt for bytes it cannot open
    // (another user's or another machine's).
    virtual std::optional<std::string> protect_secret(std::string_view plain) = 0;
    virtual std::optional<std::string> unprotect_secret(std::string_view protected_bytes) = 0;

    // A folder path chosen in the folder dialog, normalised by the platform's rules.
    virtual std::string normalise_chosen_folder(std::string_view path) const = 0;

    // Breaks a time down in the machine's local time zone.
    virtual std::tm to_local_tm(std::time_t t) const = 0;

    // Runs a program with arguments (never through a shell), its output discarded, and waits at
    // most time_limit for it; a program still running then is ended. Blocks; never throws. On
    // Windows a program named without a folder ("net") is taken from the system folder only.
    virtual ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds time_limit) = 0;

    // Starts a detached program and returns at once: true when it was started, otherwise false
    // with the reason in *error (when given). Never throws.
    virtual bool launch_detached(const LaunchRequest& request, std::string* error = nullptr) = 0;

    // The full path of the running executable; nullopt when the system cannot tell.
    virtual std::optional<std::filesystem::path> executable_path() const = 0;

    // Packaged executable or developer's run.
    virtual RunMode run_mode() const = 0;

    // Starts watching the tree under `folder` for changes; nothing, with the reason in
    // `failure`, when the system cannot (see make_native_folder_watcher).
    virtual std::unique_ptr<FolderWatcher> watch_folder(const std::filesystem::path& folder,
                                                        std::string& failure) = 0;
};

// The platform the agent runs on. secret_dir is the user's private configuration folder, where
// the per-user secret key lives (unused on Windows, whose data protection keeps its own keys).
std::unique_ptr<Platform> make_native_platform(const std::filesystem::path& secret_dir,
                                               RunMode run_mode = RunMode::Development);

// The user's private configuration folder for this agent.
std::filesystem::path default_secret_dir();

}  // namespace orvanta
