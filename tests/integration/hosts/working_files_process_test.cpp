// The working folder's own files met as links or as someone else's files (POSIX: links and
// owners are set up here; the Windows side refuses reparse points the same way).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "host_process_fixture.h"
#include "platform/folder_lock.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// A file outside the working folder that a link in it may name: the agent must never change it.
constexpr const char* kOutsideBytes = "conteudo de outra pessoa\n";

enum class Trap { SymbolicLink, HardLink, OtherUsersFile };

struct TrapCase {
    const char* name;
    Trap trap;
    std::vector<std::string> arguments;
};

class LockTrap : public testing::HostProcessTest, public ::testing::WithParamInterface<TrapCase> {
protected:
    fs::path lock() const { return work / FolderLock::LOCK_FILE; }
    fs::path outside() const { return home / "alheio.txt"; }

    // Puts the trap in place of the lock; false when this machine cannot set it up.
    bool set_trap(Trap trap) {
        testing::write_file(outside(), kOutsideBytes);
        switch (trap) {
            case Trap::SymbolicLink:
                fs::create_symlink(outside(), lock());
                return true;
            case Trap::HardLink:
                fs::create_hard_link(outside(), lock());
                return true;
            case Trap::OtherUsersFile:
                testing::write_file(lock(), kOutsideBytes);
                // Only root can give a file away.
                return ::geteuid() == 0 && ::chown(lock().c_str(), 65534, 65534) == 0;
        }
        return false;
    }
};

// Every start refuses the folder with one line and exit 3, and the file the lock named keeps
// its bytes (it used to be emptied at every start, --close-running included).
TEST_P(LockTrap, RefusesTheStartAndLeavesTheTargetAlone) {
    const TrapCase& c = GetParam();
    if (!set_trap(c.trap)) GTEST_SKIP() << "only root can hand a file to another user";
    testing::write_file(watch() / "nota.xml", testing::nfe_xml());

    const testing::ChildRun run = run_agent(c.arguments);

    EXPECT_EQ(run.exit_code, c.arguments[0] == "--close-running" ? 1 : 3) << run.err;
    EXPECT_TRUE(run.err.starts_with("OrvantaSync: ")) << run.err;
    const char* reason = c.trap == Trap::SymbolicLink ? ": e um link simbolico"
                         : c.trap == Trap::HardLink   ? ": tem outro nome (link fisico)"
                                                      : ": pertence a outro usuario";
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(server.uploads().empty());
    EXPECT_EQ(testing::read_file(c.trap == Trap::OtherUsersFile ? lock() : outside()), kOutsideBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockTrap,
    ::testing::Values(TrapCase{"once_symbolic_link", Trap::SymbolicLink, {"--once", "upload"}},
                      TrapCase{"once_hard_link", Trap::HardLink, {"--once", "upload"}},
                      TrapCase{"once_other_users_file", Trap::OtherUsersFile, {"--once", "upload"}},
                      TrapCase{"headless_symbolic_link", Trap::SymbolicLink, {"--headless"}},
                      TrapCase{"close_running_symbolic_link", Trap::SymbolicLink, {"--close-running"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The running agent can leave no core file with the passwords it holds: its core limit is 0
// whatever it was started with (the shell's limit here is whatever the test runner had).
struct FileTrap {
    const char* name;
    const char* file;  // relative to the working folder; empty: the day's log
    int exit_code;
    bool link_stays;  // the database's probe name is cleared before use, link and all
};

class WorkingFileLink : public testing::HostProcessTest, public ::testing::WithParamInterface<FileTrap> {};

// A link in place of the configuration, the database or the day's log (to a file of someone
// else's, say) is never opened through: the file it names keeps its bytes, the link stays.
TEST_P(WorkingFileLink, LeavesTheFileItNamesAlone) {
    const FileTrap& c = GetParam();
    write_config({{"db_file", (work / "sync_state.db").string()}});
    testing::write_file(watch() / "nota.xml", testing::nfe_xml());
    const fs::path outside = home / "alheio.txt";
    testing::write_file(outside, kOutsideBytes);
    const fs::path link = *c.file ? work / c.file : log_file();
    if (link.filename() == CONFIG_FILE) fs::remove(link);
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside, link);

    const testing::ChildRun run = run_agent({"--once", "upload"});

    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_EQ(testing::read_file(outside), kOutsideBytes);
    EXPECT_EQ(fs::is_symlink(link), c.link_stays);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkingFileLink,
                         ::testing::Values(FileTrap{"configuration", CONFIG_FILE, 2, true},
                                           FileTrap{"database", "sync_state.db", 1, true},
                                           FileTrap{"wal_probe", "sync_state.db-walcheck", 0, false},
                                           FileTrap{"rollback_journal", "sync_state.db-journal", 1, true},
                                           FileTrap{"log", "sync_state.db-wal", 1, true},
                                           FileTrap{"log_index", "sync_state.db-shm", 1, true},
                                           FileTrap{"log_of_the_day", "", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnopenablePassword : public testing::HostProcessTest {};

// A sealed password this user cannot open (another HOME, a damaged key): one line says so and no
// empty password goes to the service in its place.
TEST_F(UnopenablePassword, IsSaidOnceAndNoEmptyPasswordIsSent) {
    write_config(
        {{"password", "orvanta-protected:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}});
    testing::write_file(watch() / "nota.xml", testing::nfe_xml());

    const testing::ChildRun run = run_agent({"--once", "upload"});

    const std::string line =
        "Senha salva nao pode ser aberta por este usuario neste computador (Senha do Portal): informe a "
        "senha "
        "novamente\n";
    const auto first = run.out.find(line);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(line, first + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] Erro: envio nao realizado: a senha salva nao pode ser aberta.\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
}

class RunningAgent : public testing::HostProcessTest {};

TEST_F(RunningAgent, CannotDumpItsMemory) {
    testing::ChildProcess agent(ORVANTA_AGENT_EXE, {"--headless", "--workdir", work.path().string()},
                                environment());
    ASSERT_TRUE(agent.started());
    const fs::path lock = work / FolderLock::LOCK_FILE;
    std::string pid;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid.empty() && agent.running() && std::chrono::steady_clock::now() < limit) {
        const std::string held = fs::exists(lock) ? testing::read_file(lock) : std::string();
        if (held.starts_with("headless\n") && held.ends_with("\n") && held.size() > 10) {
            pid = held.substr(9, held.size() - 10);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_FALSE(pid.empty()) << agent.err();
    const std::string limits = testing::read_file(fs::path("/proc") / pid / "limits");
    const auto line = limits.find("Max core file size");
    ASSERT_NE(line, std::string::npos) << limits;
    std::istringstream fields(limits.substr(line + 18, limits.find('\n', line) - line - 18));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
    agent.signal(SIGTERM);
    EXPECT_EQ(agent.wait_for(std::chrono::seconds(30)), 0) << agent.err();
}

}  // namespace
}  // namespace orvanta
