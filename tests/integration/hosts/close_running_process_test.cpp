// --close-running as the Windows installer runs it before it replaces the program, with real
// agent processes: a window (offscreen) and a headless agent, each beside an agent of the same
// mode in another working folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_process_fixture.h"
#include "platform/folder_lock.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ModeCase {
    const char* name;
    std::vector<std::string> flags;
    std::string holder;  // the mode the agent writes into its folder's lock
};

class CloseRunningProcess : public testing::HostProcessTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    CloseRunningProcess() { fs::copy_file(work / CONFIG_FILE, other / CONFIG_FILE); }

    std::unique_ptr<testing::ChildProcess> start_in(const fs::path& folder) {
        std::vector<std::string> arguments = GetParam().flags;
        arguments.insert(arguments.end(), {"--workdir", folder.string()});
        auto env = environment();
        env["QT_QPA_PLATFORM"] = "offscreen";
        return std::make_unique<testing::ChildProcess>(ORVANTA_AGENT_EXE, arguments, env);
    }

    // Until the agent has taken its folder and said in which mode.
    bool holds(const fs::path& folder, testing::ChildProcess& agent) {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < limit && agent.running()) {
            std::error_code ec;
            if (fs::exists(folder / FolderLock::LOCK_FILE, ec) &&
                testing::read_file(folder / FolderLock::LOCK_FILE).starts_with(GetParam().holder + "\n"))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    testing::TempDir other;
};

TEST_P(CloseRunningProcess, EndsTheAgentOfItsFolderAsItsOwnExitWouldAndNoOther) {
    auto agent = start_in(work.path());
    auto neighbour = start_in(other.path());
    ASSERT_TRUE(holds(work.path(), *agent)) << agent->err();
    ASSERT_TRUE(holds(other.path(), *neighbour)) << neighbour->err();

    const testing::ChildRun closing = run_agent({"--close-running"});
    const std::string folder = fs::canonical(work.path()).string();
    EXPECT_EQ(closing.exit_code, 0) << closing.err;
    EXPECT_EQ(closing.out, "OrvantaSync: o agente da pasta " + folder + " foi encerrado\n");
    // Ended by itself with status 0, not by a signal, and by the time the command returned.
    EXPECT_EQ(agent->wait_for(1s), 0) << agent->err();
    if (GetParam().holder == "headless") {
        const std::string log = testing::read_file(log_file());
        EXPECT_NE(log.find("] Pedido de parada recebido. Encerrando ao fim da etapa em andamento...\n"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(log.ends_with("] Monitoramento interrompido.\n")) << log;
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(neighbour->running()) << "the agent of another folder is left alone";

    // With nothing running there any more.
    const testing::ChildRun again = run_agent({"--close-running"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "OrvantaSync: nenhum agente em execucao na pasta " + folder + "\n");
    EXPECT_TRUE(neighbour->running());
}

INSTANTIATE_TEST_SUITE_P(Modes, CloseRunningProcess,
                         ::testing::Values(ModeCase{"Window", {}, "window"},
                                           ModeCase{"Headless", {"--headless"}, "headless"}),
                         [](const auto& info) { return std::string(info.param.name); });

class CloseRunningIdle : public testing::HostProcessTest {};

TEST_F(CloseRunningIdle, WhereNoAgentEverRanExitsZeroAndChangesNothing) {
    const fs::path folder = work / "vazia";
    fs::create_directories(folder);
    const testing::ChildRun run = testing::run_child(
        ORVANTA_AGENT_EXE, {"--close-running", "--workdir", folder.string()}, environment());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "OrvantaSync: nenhum agente em execucao na pasta " + fs::canonical(folder).string() + "\n");
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace orvanta
