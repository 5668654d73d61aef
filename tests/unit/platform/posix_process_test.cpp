// The POSIX process runner, for real: child programs are /bin/sh scripts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using Kind = ProcessOutcome::Kind;
using testing::TempDir;

class PosixProcess : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secrets", RunMode::Packaged);

    ProcessOutcome sh(const std::string& script, std::chrono::milliseconds limit = 20s,
                      std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-c", script, "sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        return platform->run_program("sh", args, limit);
    }
};

// True once the process is gone or only a zombie waiting for its (new) parent to reap it.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    size_t paren = line.rfind(')');
    return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

template <typename Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(PosixProcess, GivesTheExitCodeAndPassesEachArgumentUnchanged) {
    ProcessOutcome seven = sh("exit 7");
    EXPECT_EQ(seven.kind, Kind::Exited);
    EXPECT_EQ(seven.exit_code, 7);

    // No shell between the runner and the child: quotes, backslashes, spaces, an empty argument
    // and shell characters arrive byte for byte.
    const std::string check =
        R"([ "$#" = 3 ] && [ "$1" = 'p@ss w"rd\' ] && [ -z "$2" ] && [ "$3" = '$(x);&|' ])";
    ProcessOutcome same = sh(check, 20s, {R"(p@ss w"rd\)", "", "$(x);&|"});
    EXPECT_EQ(same.kind, Kind::Exited);
    EXPECT_EQ(same.exit_code, 0);
}

TEST_F(PosixProcess, TimeLimitEndsTheChildAndWhatItStarted) {
    const auto pid_file = dir / "grandchild.pid";
    const auto start = std::chrono::steady_clock::now();
    ProcessOutcome outcome = sh("sleep 30 & echo $! > \"$1\"; wait", 500ms, {pid_file.string()});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(outcome.kind, Kind::TimedOut);
    EXPECT_LT(took, 10s);
    const std::string pid_text = testing::read_file(pid_file);
    ASSERT_FALSE(pid_text.empty());
    const pid_t grandchild = std::stoi(pid_text);
    EXPECT_TRUE(within(5s, [&] { return has_ended(grandchild); })) << "sleep " << grandchild << " still runs";
}

TEST_F(PosixProcess, OutputGoesNowhereAndNothingElseIsInherited) {
    // A descriptor of ours without close-on-exec: the child must not get it.
    int ours = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(ours, 3);
    // Megabytes of output must not stall the child (no pipe left unread), and its standard
    // streams are all /dev/null.
    const std::string script =
        "head -c 8000000 /dev/zero; head -c 8000000 /dev/zero >&2; "
        "[ /proc/$$/fd/0 -ef /dev/null ] && [ /proc/$$/fd/1 -ef /dev/null ] && "
        "[ /proc/$$/fd/2 -ef /dev/null ] && [ ! -e /proc/$$/fd/$1 ] && exit 5";
    ProcessOutcome outcome = sh(script, 20s, {std::to_string(ours)});
    ::close(ours);
    EXPECT_EQ(outcome.kind, Kind::Exited);
    EXPECT_EQ(outcome.exit_code, 5);
}

TEST_F(PosixProcess, MissingProgramFailsToStart) {
    ProcessOutcome outcome = platform->run_program("orvanta-no-such-program", {}, 5s);
    EXPECT_EQ(outcome.kind, Kind::FailedToStart);
    EXPECT_EQ(outcome.error, "arquivo ou pasta nao encontrado");
}

TEST_F(PosixProcess, DetachedLaunchRunsInItsFolderAndOutlivesTheCall) {
    const auto work = dir / "work";
    std::filesystem::create_directories(work);
    LaunchRequest request{"/bin/sh", {"-c", "sleep 1; pwd > marker", "sh"}, work};
    std::string error;
    ASSERT_TRUE(platform->launch_detached(request, &error)) << error;
    // The call came back before the program did its work.
    EXPECT_FALSE(std::filesystem::exists(work / "marker"));
    ASSERT_TRUE(within(10s, [&] { return std::filesystem::exists(work / "marker"); }));
    ASSERT_TRUE(within(5s, [&] { return !testing::read_file(work / "marker").empty(); }));
    EXPECT_EQ(testing::read_file(work / "marker"), std::filesystem::canonical(work).string() + "\n");

    request.program = dir / "no-such-program";
    EXPECT_FALSE(platform->launch_detached(request, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PosixProcess, KnowsItsExecutableAndRunMode) {
    std::optional<std::filesystem::path> exe = platform->executable_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(exe->filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
    EXPECT_EQ(platform->run_mode(), RunMode::Packaged);
    EXPECT_EQ(make_native_platform(dir / "secrets")->run_mode(), RunMode::Development);
    EXPECT_FALSE(platform->is_windows());
}

}  // namespace
}  // namespace orvanta
