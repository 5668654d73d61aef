/*
 * Starts child programs with posix_spawn, either waiting for the result under a time limit or
 * leaving them to run on their own. Both ways build file actions and spawn attributes in small
 * owning wrappers and check ok() on each before spawning. The waiting way polls for the exit and
 * kills the child's process group at the deadline, while the detached way leaves reaping to a
 * background thread. The running executable's own path comes from /proc.
 */
#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "platform/system_error_text.h"

extern char** environ;

namespace orvanta::posix {

namespace {

// argv for posix_spawn: the program name first, then the arguments, then a null.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& arguments) {
    // The pointers borrow from program and arguments, so both must stay alive and unchanged until
    // the spawn call returns.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// File actions every child gets: standard streams on /dev/null and no other descriptor of ours.
class ChildFiles {
public:
    ChildFiles() {
        ok_ = posix_spawn_file_actions_init(&actions_) == 0;
        for (int fd = 0; ok_ && fd <= 2; ++fd)
            ok_ = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                                   0) == 0;
        if (ok_) ok_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    ~ChildFiles() { posix_spawn_file_actions_destroy(&actions_); }
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(short flags) {
        ok_ = posix_spawnattr_init(&attr_) == 0 && posix_spawnattr_setflags(&attr_, flags) == 0;
        // Group 0 makes the child's own pid its group id, which is what lets run_program signal
        // -pid.
        if (ok_ && (flags & POSIX_SPAWN_SETPGROUP)) ok_ = posix_spawnattr_setpgroup(&attr_, 0) == 0;
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

ProcessOutcome failed(int err) {
    ProcessOutcome outcome;
    outcome.kind = ProcessOutcome::Kind::FailedToStart;
    outcome.error = system_error_text(std::error_code(err, std::generic_category()));
    return outcome;
}

}  // namespace

ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds time_limit) {
    ChildFiles files;
    // Its own process group, so that ending it at the time limit also ends what it started.
    SpawnAttributes attr(POSIX_SPAWN_SETPGROUP);
    // The wrappers keep no error code, so a set-up failure is reported as ENOMEM.
    if (!files.ok() || !attr.ok()) return failed(ENOMEM);
    std::vector<char*> argv = make_argv(program, arguments);
    pid_t pid = -1;
    // posix_spawnp searches PATH when program has no slash. It returns the error number directly,
    // so errno is not consulted.
    if (int err = posix_spawnp(&pid, program.c_str(), files.get(), attr.get(), argv.data(), environ);
        err != 0)
        return failed(err);

    // The steady clock keeps changes to the system time from stretching or cutting the limit.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // The wait between polls doubles from 1 ms through 2, 4, 8 and 16 to 32, then stays there, so
    // short programs return quickly and long ones cost little.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ProcessOutcome outcome;
            outcome.kind = ProcessOutcome::Kind::Exited;
            // An exit code of 3 is passed on as 3; a child ended by SIGKILL, signal 9, gives 137.
            outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return outcome;
        }
        if (done < 0 && errno != EINTR) return failed(errno);
        // Checked after waitpid, so a child that has already finished is reported as exited even
        // when the limit has passed.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            // A blocking wait is enough after SIGKILL, and it collects the child so that no zombie
            // stays behind.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ProcessOutcome outcome;
            outcome.kind = ProcessOutcome::Kind::TimedOut;
            outcome.error = "time limit passed";
            return outcome;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

bool launch_detached(const LaunchRequest& request, std::string* error) {
    ChildFiles files;
    // A session of its own: the child is not ended with the agent's terminal or process group.
    SpawnAttributes attr(POSIX_SPAWN_SETSID);
    bool ok = files.ok() && attr.ok();
    // With an empty directory the child starts in the agent's current one.
    if (ok && !request.directory.empty())
        ok = posix_spawn_file_actions_addchdir_np(files.get(), request.directory.c_str()) == 0;
    if (!ok) {
        if (error) *error = system_error_text(std::make_error_code(std::errc::not_enough_memory));
        return false;
    }
    const std::string program = request.program.string();
    std::vector<char*> argv = make_argv(program, request.arguments);
    pid_t pid = -1;
    // Unlike run_program, this does no PATH search: the program is taken as a path.
    if (int err = posix_spawn(&pid, program.c_str(), files.get(), attr.get(), argv.data(), environ);
        err != 0) {
        if (error) *error = system_error_text(std::error_code(err, std::generic_category()));
        return false;
    }
    // Nobody waits for the child; a small reaper keeps it from lingering as a zombie while the
    // agent still runs.
    try {
        // The pid is captured by value because the thread outlives this call.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
    // The child is already running here, so failing to start the reaper still counts as a
    // successful launch.
    return true;
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    // The non-throwing overload reports an unreadable link through ec, which becomes nullopt
    // below.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

}  // namespace orvanta::posix
