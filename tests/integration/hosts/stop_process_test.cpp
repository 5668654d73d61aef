// Stops of the product executable as a real process: against a service that never answers, any
// stop ends the process within two seconds; an interrupted one-shot run keeps every accepted file
// recorded and counted; a closed output never ends a run.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "host_process_fixture.h"
#include "standin_server.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;

class StopProcess : public testing::HostProcessTest {
protected:
    StopProcess() { write_config({{"db_file", db_file().string()}}); }

    fs::path db_file() const { return work / "sync_state.db"; }

    void write_documents(int count) {
        for (int i = 0; i < count; ++i)
            testing::write_file(watch() / ("nota" + std::to_string(i) + ".xml"), testing::nfe_xml());
    }

    long long upload_counter() {
        const auto config = nlohmann::json::parse(testing::read_file(work / CONFIG_FILE));
        return config.value("contador_geral", 0LL);
    }

    bool wait_for_request(const std::string& path, testing::ChildProcess& agent) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (server.requests_to(path).empty() && agent.running() &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
        return !server.requests_to(path).empty();
    }

    // Signals the agent and waits for its end; the time it took.
    static std::chrono::milliseconds stop_and_time(testing::ChildProcess& agent, int signal,
                                                   std::optional<int>& exit_code) {
        const auto asked = std::chrono::steady_clock::now();
        agent.signal(signal);
        exit_code = agent.wait_for(30s);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     asked);
    }
};

// Each stop of a mode without a window, while a request hangs at the service.
struct HungStopCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* hung_path;
    int signal;
    int exit_code;
    const char* last_line;
};

class HungStop : public StopProcess, public ::testing::WithParamInterface<HungStopCase> {};

TEST_P(HungStop, EndsWithinTwoSecondsWithNothingRecorded) {
    const HungStopCase& c = GetParam();
    // Files to send only where the upload is what hangs: elsewhere they would be sent before it.
    if (std::string(c.hung_path) == "/api/upload-xml") write_documents(3);
    const bool gfe_hangs = std::string(c.hung_path) == "/api/gfe/pendentes";
    write_config({{"db_file", db_file().string()},
                  {"gfe_ativo", gfe_hangs},
                  {"gfe_pasta_destino", (work / "gfe").string()},
                  {"ultima_verificacao_update", "2000-01-01 00:00:00"}});
    server.update_data(
        [](standin::StandinData& data) { data.add_pending("CTE1", "cte1.xml", "<cteProc/>"); });
    server.inject(c.hung_path, Fault::delay_by(1h));

    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--workdir", work.path().string()});
    testing::ChildProcess agent(ORVANTA_AGENT_EXE, arguments, environment());
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(wait_for_request(c.hung_path, agent)) << agent.err();

    std::optional<int> exit_code;
    const std::chrono::milliseconds took = stop_and_time(agent, c.signal, exit_code);
    EXPECT_EQ(exit_code, c.exit_code) << agent.err();
    EXPECT_LT(took, 2s);

    const std::string log = testing::read_file(log_file());
    EXPECT_NE(log.find(c.last_line), std::string::npos) << log;
    EXPECT_EQ(testing::database_rows(db_file()).value_or(0), 0);
    EXPECT_EQ(upload_counter(), 0);
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HungStop,
    ::testing::Values(HungStopCase{"once_upload_sigint",
                                   {"--once", "upload"},
                                   "/api/upload-xml",
                                   SIGINT,
                                   130,
                                   "] Interrompido pelo usuario\n"},
                      HungStopCase{"once_upload_sigterm",
                                   {"--once", "upload"},
                                   "/api/upload-xml",
                                   SIGTERM,
                                   130,
                                   "] Interrompido pelo usuario\n"},
                      HungStopCase{"once_gfe_sigint",
                                   {"--once", "gfe"},
                                   "/api/gfe/pendentes",
                                   SIGINT,
                                   130,
                                   "] GFE: rodada interrompida, o agente esta encerrando."},
                      HungStopCase{"once_update_sigint",
                                   {"--once", "update"},
                                   "/api/lumaro/version",
                                   SIGINT,
                                   130,
                                   "] Atualizacao: verificacao interrompida, o agente esta encerrando.\n"},
                      HungStopCase{"headless_upload_sigterm",
                                   {"--headless"},
                                   "/api/upload-xml",
                                   SIGTERM,
                                   0,
                                   "] Monitoramento interrompido.\n"},
                      HungStopCase{"headless_cte_sigterm",
                                   {"--headless"},
                                   "/api/gfe/pendentes",
                                   SIGTERM,
                                   0,
                                   "] Monitoramento interrompido.\n"},
                      HungStopCase{"headless_update_sigint",
                                   {"--headless"},
                                   "/api/lumaro/version",
                                   SIGINT,
                                   0,
                                   "] Monitoramento interrompido.\n"}),
    [](const ::testing::TestParamInfo<HungStopCase>& info) { return std::string(info.param.name); });

// The headless agent's lines reach standard error as well, one per line as in the log file, for
// a service manager's journal.
TEST_F(StopProcess, HeadlessWritesItsLinesToStandardErrorToo) {
    write_documents(1);
    testing::ChildProcess agent(ORVANTA_AGENT_EXE, {"--headless", "--workdir", work.path().string()},
                                environment());
    ASSERT_TRUE(agent.started());
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (server.uploads().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    std::optional<int> exit_code;
    stop_and_time(agent, SIGTERM, exit_code);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(agent.err(), testing::read_file(log_file()));
    EXPECT_NE(agent.err().find("] Varredura finalizada. Escaneados: 1 | Enviados: 1\n"), std::string::npos);
}

// Ctrl+C at random moments of a one-shot upload, again and again, then a run to the end: every
// file reaches the service once, and the counter and the database say exactly that.
TEST_F(StopProcess, OnceUploadInterruptedAtRandomPointsLosesAndRepeatsNothing) {
    constexpr int kFiles = 300;
    write_documents(kFiles);
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> pause_ms(0, 400);
    int interrupted = 0;
    for (int round = 0; round < 20; ++round) {
        testing::ChildProcess agent(ORVANTA_AGENT_EXE,
                                    {"--once", "upload", "--workdir", work.path().string()}, environment());
        ASSERT_TRUE(agent.started());
        // Once it sends (it listens for stops by then), at some point of the scan.
        const std::size_t before = server.requests_to("/api/upload-xml").size();
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (server.requests_to("/api/upload-xml").size() == before && agent.running() &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        std::optional<int> exit_code;
        const std::chrono::milliseconds took = stop_and_time(agent, SIGINT, exit_code);
        ASSERT_FALSE(agent.running()) << "round " << round << " did not end";
        // No exit code: the signal came after the run had ended and stopped listening, while the
        // process was leaving, and the default handling ended it; everything was done by then.
        if (exit_code) {
            ASSERT_TRUE(*exit_code == 130 || *exit_code == 0) << "round " << round << "\n" << agent.err();
        }
        EXPECT_LT(took, 2s);
        interrupted += exit_code == 130 ? 1 : 0;
        EXPECT_EQ(upload_counter(), static_cast<long long>(server.uploads().size())) << "round " << round;
    }
    EXPECT_GT(interrupted, 0) << "no round was interrupted: the test proved nothing";

    const testing::ChildRun last = run_agent({"--once", "upload"});
    EXPECT_EQ(last.exit_code, 0) << last.err;
    EXPECT_EQ(server.uploads().size(), static_cast<std::size_t>(kFiles)) << "each file sent once";
    EXPECT_EQ(upload_counter(), kFiles);
    EXPECT_EQ(testing::database_rows(db_file()), kFiles);
}

// A reader that leaves after the first line does not end the run: it goes on to the last file.
TEST_F(StopProcess, OnceUploadGoesOnWhenItsOutputIsClosed) {
    constexpr int kFiles = 40;
    write_documents(kFiles);
    const std::string command = "set -o pipefail; '" + std::string(ORVANTA_AGENT_EXE) +
                                "' --once upload --workdir '" + work.path().string() + "' | head -n 1";
    const testing::ChildRun run = testing::run_child("/bin/bash", {"-c", command}, environment());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_EQ(server.uploads().size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(upload_counter(), kFiles);
    EXPECT_NE(testing::read_file(log_file()).find("] Varredura finalizada. Escaneados: 40 | Enviados: 40\n"),
              std::string::npos);
}

}  // namespace
}  // namespace orvanta
