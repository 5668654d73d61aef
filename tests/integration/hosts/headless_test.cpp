// The headless host in-process, with no toolkit linked: monitoring cycles against the stand-in
// at the configured interval until a stop.
#include "hosts/headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/clock.h"
#include "hosts/host_agent.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "update/version.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixed clock that calls back after each pause step, so the test can act between cycles.
class SteppingClock final : public Clock {
public:
    // Receives the total slept so far, not the length of the last step; while it is empty the
    // pauses pass with no call.
    std::function<void(std::chrono::milliseconds slept)> after_sleep;

    std::chrono::system_clock::time_point now() const override { return fixed_.now(); }
    std::tm local_now() const override { return fixed_.local_now(); }
    // The step is added to fixed_ before the callback runs, so the total passed on already
    // includes it. The callback runs on the sleeping thread, inside the pause, and what it sets is
    // in place when the sleep returns.
    void sleep_for(std::chrono::milliseconds duration) const override {
        fixed_.sleep_for(duration);
        if (after_sleep) after_sleep(fixed_.slept());
    }

private:
    FixedClock fixed_ = testing::make_fixed_clock();
};

class Headless : public testing::StandinTest {
protected:
    // The members are built before this body runs, so the agent exists before its configuration
    // file does. The tests therefore rely on the file being read by the run, not when HostAgent is
    // constructed.
    Headless() {
        // The published version equals the one built, so no newer release is on offer during the
        // cycles.
        server.update_data([](standin::StandinData& data) { data.publish(AGENT_VERSION, "mesma versao"); });
        testing::write_file(dir / "xml" / "nota.xml",
                            "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide>"
                            "<dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
                            "</emit></infNFe></NFe></nfeProc>");
        testing::write_file(dir / CONFIG_FILE,
                            nlohmann::ordered_json{{"api_url", server.upload_url()},
                                                   {"username", testing::kUser},
                                                   {"password", testing::kPassword},
                                                   {"watch_folder", (dir / "xml").string()},
                                                   {"interval_seconds", "7"},
                                                   {"db_file", (dir / "sync_state.db").string()}}
                                .dump());
    }

    std::string log_text() const { return testing::read_file(dir / "logs" / "orvanta-2026-12-15.log"); }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    testing::TempDir dir;
    testing::FakePlatform platform{dir / "secret"};
    SteppingClock clock;
    // Declared after dir, platform and clock because its setup is built from them, and members are
    // initialised in declaration order.
    HostAgent agent{HostAgentSetup{dir / CONFIG_FILE, dir / "logs", platform, clock, current_build(),
                                   testing::test_agent_timeouts()}};
    std::atomic<bool> stop_asked{false};
};

TEST_F(Headless, CyclesRunAtTheIntervalUntilAStopEndsThemInThePause) {
    // The stop comes three seconds into the second pause.
    clock.after_sleep = [&](std::chrono::milliseconds slept) {
        // With an interval of 7 seconds the first pause ends at a total of 7s, so 10s is 3 seconds
        // into the second. The exact comparison needs a pause taken in steps that land on 10s; a
        // single 7-second sleep would jump from 7s to 14s and the stop would never be asked.
        if (slept == 10s) {
            stop_asked = true;
            stop_headless(agent);
        }
    };

    EXPECT_EQ(run_headless(agent, stop_asked).exit_code, 0);

    const std::string log = log_text();
    EXPECT_EQ(count(log, "] Varredura finalizada. Escaneados: "), 2) << log;
    EXPECT_EQ(count(log, "Escaneados: 1 | Enviados: 1\n"), 1) << "the second cycle finds the file sent";
    EXPECT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(agent.core().config.counter(Counter::Geral), 1);
    // The stop is seen at the next second of the pause, not at its end.
    EXPECT_NE(log.find("] Pedido de parada recebido. Encerrando ao fim da etapa em andamento...\n"
                       "[15/12/2026 10:20:30] Monitoramento interrompido.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("] Monitoramento interrompido.\n")) << log;
}

TEST_F(Headless, AStopBeforeTheFirstCycleRunsNone) {
    // The flag alone, without stop_headless, is enough to keep a cycle from starting, and the exit
    // code is still 0.
    stop_asked = true;
    EXPECT_EQ(run_headless(agent, stop_asked).exit_code, 0);
    EXPECT_EQ(count(log_text(), "Varredura finalizada"), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Headless, WithoutAConfigurationFileNothingRuns) {
    // The fixture has already written the file, so it is removed before the run. Exit code 2 tells
    // this refusal from a run ended by a stop, which gives 0.
    fs::remove(dir / CONFIG_FILE);
    EXPECT_EQ(run_headless(agent, stop_asked).exit_code, 2);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(dir / CONFIG_FILE)) << "no file of defaults is written in its place";
}

}  // namespace
}  // namespace orvanta
