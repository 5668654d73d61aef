#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_runtime.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "update/version.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Monitoring against the stand-in: the agent's own cycle with all three subsystems.
class MonitoringCycle : public testing::StandinTest {
protected:
    MonitoringCycle() {
        // Nothing newer than this agent is published: the check ends without an update.
        server.update_data([](standin::StandinData& data) { data.publish(AGENT_VERSION, "mesma versao"); });
        testing::write_file(agent.dir / "xml" / "nota.xml",
                            "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide>"
                            "<dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
                            "</emit></infNFe></NFe></nfeProc>");
        // The upload sends the saved account, the delivery and the check the form's.
        testing::write_file(agent.dir / CONFIG_FILE,
                            nlohmann::ordered_json{{"username", testing::kUser},
                                                   {"password", testing::kPassword},
                                                   {"db_file", (agent.dir / "sync_state.db").string()}}
                                .dump());
        agent.load();
        agent.settings.api_url_var.set(server.upload_url());
        agent.settings.username_var.set(testing::kUser);
        agent.settings.password_var.set(testing::kPassword);
        agent.settings.watch_folder_var.set((agent.dir / "xml").string());
        agent.settings.gfe_ativo_var.set(true);
        agent.settings.gfe_pasta_var.set((agent.dir / "gfe").string());
        agent.settings.interval_var.set("7");
    }

    testing::TestAgent agent;
};

TEST_F(MonitoringCycle, UploadsDeliversAndChecksForUpdatesOnlyOnceADay) {
    // The fixed clock pauses at once; the end of the second cycle's scan stops monitoring, and
    // that cycle's delivery and update step still run.
    AgentRuntime runtime(agent.core, agent.events);
    std::atomic<int> scans = 0;
    std::atomic<int> rounds = 0;
    agent.log.set_sink([&](const std::string& line) {
        if (line.find("Varredura finalizada") != std::string::npos && ++scans == 2) runtime.stop_monitoring();
        if (line.find("GFE: ") != std::string::npos && line.find("CT-e") != std::string::npos) ++rounds;
    });
    runtime.start_monitoring();
    // The second cycle's delivery ends it; the update step of the day is done by then.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (rounds < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    runtime.stop();

    EXPECT_EQ(scans, 2);
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(agent.clock.slept(), 7s) << "one pause, between the two cycles";
    EXPECT_EQ(server.uploads().size(), 1u) << "the second scan finds the file already sent";
    std::vector<std::string> confirmed = server.confirmed_ctes();
    std::sort(confirmed.begin(), confirmed.end());
    EXPECT_EQ(confirmed, (std::vector<std::string>{"CTE1", "CTE2"}));
    EXPECT_TRUE(fs::exists(agent.dir / "gfe" / "cte1.xml"));
    // The first cycle's check recorded today's date; the second cycle did not ask again.
    EXPECT_EQ(server.requests_to("/api/lumaro/version").size(), 1u);
    EXPECT_TRUE(agent.config.text("ultima_verificacao_update").starts_with("2026-12-15 "));
}

}  // namespace
}  // namespace orvanta
