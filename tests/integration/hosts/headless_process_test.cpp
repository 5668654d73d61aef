// The headless mode of the product executable as a real process: a stop by signal in the middle
// of a large scan leaves the database, the service and the counters telling the same story.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "host_process_fixture.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;

class HeadlessProcess : public testing::HostProcessTest {};

TEST_F(HeadlessProcess, SigtermDuringALargeScanEndsCleanlyWithEverythingConsistent) {
    // Minutes of uploads if it ran to its end; the stop is seen between two files.
    constexpr int kFiles = 5000;
    for (int i = 0; i < kFiles; ++i)
        testing::write_file(watch() / ("nota" + std::to_string(i) + ".xml"), testing::nfe_xml());
    write_config({{"db_file", (work / "sync_state.db").string()}});

    testing::ChildProcess agent(ORVANTA_AGENT_EXE, {"--headless", "--workdir", work.path().string()},
                                environment());
    ASSERT_TRUE(agent.started());
    // Well into the scan, far from its end.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (server.uploads().size() < 50 && agent.running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(server.uploads().size(), 50u) << agent.err();

    const auto asked = std::chrono::steady_clock::now();
    agent.signal(SIGTERM);
    const std::optional<int> exit_code = agent.wait_for(90s);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_EQ(exit_code, 0) << agent.err();
    EXPECT_LT(took, 1s);
    std::cout << "[ info ] ended " << took.count() << " ms after SIGTERM, " << server.uploads().size()
              << " of " << kFiles << " files sent\n";

    const std::string log = testing::read_file(log_file());
    EXPECT_NE(log.find("] Pedido de parada recebido. Encerrando ao fim da etapa em andamento...\n"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_TRUE(log.ends_with("] Monitoramento interrompido.\n"));

    // Every upload the service recorded has its row and its count, and nothing more.
    const std::size_t sent = server.uploads().size();
    EXPECT_EQ(testing::database_rows(work / "sync_state.db"), static_cast<long long>(sent));
    const auto config = nlohmann::json::parse(testing::read_file(work / CONFIG_FILE));
    EXPECT_EQ(config.at("contador_geral").get<long long>(), static_cast<long long>(sent));
    EXPECT_EQ(config.at("contador_diario").get<long long>(), static_cast<long long>(sent));
}

}  // namespace
}  // namespace orvanta
