#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_core.h"
#include "agent/agent_runtime.h"
#include "agent/agent_timeouts.h"
#include "config/config_keys.h"
#include "platform/system_clock.h"
#include "standin_server.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUser = "ana";
const std::string kPassword = "segredo";

const std::string kNfe =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\"><ide><dhEmi>"
    "2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></"
    "nfeProc>\n";

standin::StandinData service() {
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    return data;
}

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Monitoring as a host runs it, with the system's watcher and the real time: the cycle's pause
// is an hour, so only the watcher can bring a new file to the service in seconds.
class MonitoringWithTheSystemWatcher : public ::testing::Test {
protected:
    MonitoringWithTheSystemWatcher() : server(service()) {
        server.start();
        platform.watch_for_real = true;
        core.log.set_sink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        core.config.load_config();
        core.config.with_record([&](ConfigStore::Record& r) {
            r[keys::USERNAME] = kUser;
            r[keys::PASSWORD] = kPassword;
            r[keys::DB_FILE] = (dir / "sync_state.db").string();
        });
        core.config.save_config_file();
        core.settings.load_from(core.config.snapshot());
        fs::create_directories(dir / "xml");
        core.settings.watch_folder_var.set((dir / "xml").string());
        core.settings.api_url_var.set(server.upload_url());
        core.settings.interval_var.set("3600");
    }

    ~MonitoringWithTheSystemWatcher() override {
        runtime.stop_monitoring();
        runtime.stop();
    }

    bool logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    testing::TempDir dir;
    testing::FakePlatform platform{dir / "secret"};
    SystemClock clock{platform};
    testing::ImmediatePoster poster;
    testing::FakeEvents events;
    AgentCore core{AgentCoreSetup{dir / CONFIG_FILE, platform, clock, poster, events, current_build()},
                   testing::test_agent_timeouts()};
    AgentRuntime runtime{core, events};
    standin::StandinServer server;

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(MonitoringWithTheSystemWatcher, FileWrittenIntoANestedNewFolderIsSentWithoutWaitingForTheCycle) {
    runtime.start_monitoring();
    ASSERT_TRUE(within(10s, [&] { return logged("Varredura finalizada. Escaneados: 0 | Enviados: 0"); }));
    // The watch is set up beside the first scan; a file written before it is the cycle's.
    ASSERT_TRUE(within(10s, [&] { return !platform.watched_folders().empty(); }));

    testing::write_file(dir / "xml" / "2024" / "03" / "nota.xml", kNfe);
    ASSERT_TRUE(within(10s, [&] { return !server.uploads().empty(); })) << "not sent before the next cycle";
    EXPECT_TRUE(within(2s, [&] { return logged("Envio imediato: 1 enviado(s)"); }));
    EXPECT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].content, kNfe);
}

// With monitoring off nothing watches the folder: a one-shot scan opens no watcher, and only
// starting monitoring does.
TEST(MonitoringOff, NoWatcherOutsideMonitoring) {
    testing::TestAgent agent;
    agent.load();
    agent.settings.watch_folder_var.set(agent.dir.path().string());
    AgentRuntime runtime(agent.core, agent.events);
    runtime.run_now(Operation::Upload);
    EXPECT_TRUE(agent.platform.watched_folders().empty());

    runtime.start_monitoring();
    EXPECT_TRUE(within(5s, [&] { return agent.platform.watched_folders().size() == 1; }));
    runtime.stop_monitoring();
    runtime.stop();
    EXPECT_EQ(agent.platform.watched_folders(), (std::vector<fs::path>{agent.dir.path()}));
}

// The stop wakes the watching thread, which then leaves while the stop is still being
// delivered: a moment where a lost wake-up would hang the agent's exit. The system's watcher
// wakes fastest, which makes that moment likeliest; asked for many times.
TEST(MonitoringStop, EveryStopEndsTheWatchingThread) {
    for (int round = 0; round < 40; ++round) {
        testing::TestAgent agent;
        agent.config.load_config();
        agent.config.with_record(
            [&](ConfigStore::Record& r) { r[keys::DB_FILE] = (agent.dir / "sync_state.db").string(); });
        agent.settings.load_from(agent.config.snapshot());
        agent.settings.watch_folder_var.set(agent.dir.path().string());
        agent.platform.watch_for_real = true;
        // The cycle's requests are refused at once instead of going out to the service.
        agent.settings.api_url_var.set("http://127.0.0.1:9/api/upload-xml");
        AgentRuntime runtime(agent.core, agent.events);
        runtime.start_monitoring();
        ASSERT_TRUE(within(5s, [&] { return agent.platform.watched_folders().size() == 1; }));
        runtime.stop();
    }
}

}  // namespace
}  // namespace orvanta
