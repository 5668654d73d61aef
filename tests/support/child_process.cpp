/*
 * Starts an executable with posix_spawn and follows it through non-blocking waitpid polls. The
 * constructor merges the environment, points the child's standard streams at files in a private
 * temp folder, and sets pid_ only when the spawn succeeds. running() is where a natural end is
 * noticed: it collects the status, and wait_for() repeats it until a deadline. The destructor,
 * signal() and running() rely on pid_ and ended_ to leave a child alone that never started or was
 * already collected.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace orvanta::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The name is the text before the first '=', so "LANG=C" is dropped when environment has a
        // "LANG" key and its replacement is added below.
        if (!environment.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
    }
    for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // env_text must be complete before this loop: growing the vector later could move the strings
    // and leave these pointers dangling. argv below follows the same order.
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out = (output_ / "out").string();
    const std::string err = (output_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once, so a child that reads it cannot block on
    // the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn takes program as a path and does not search PATH. On failure pid_ stays -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // A collected pid may be reused by the system, hence the ended_ check. Waiting after the kill
    // leaves no zombie, and it happens before output_ removes the folder the child writes to.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once its pid comes back the status is consumed, so
    // ended_ must remember it for later calls.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    ended_ = true;
    // A child ended by a signal has no exit code, so exit_code_ stays nullopt.
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    return false;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // running() comes first, so even a zero limit checks the child once.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exit_code_;
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, std::chrono::milliseconds limit) {
    ChildProcess child(program, arguments, environment);
    ChildRun run;
    run.exit_code = child.wait_for(limit);
    // Output is copied here because the files vanish with child on return. A child still running
    // at the limit is killed then, and its output so far is kept.
    run.out = child.out();
    run.err = child.err();
    return run;
}

}  // namespace orvanta::testing
