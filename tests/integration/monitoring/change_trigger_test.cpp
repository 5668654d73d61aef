#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_runtime.h"
#include "config/config_keys.h"
#include "monitoring/watch_session.h"
#include "platform/folder_watcher.h"
#include "standin_server.h"
#include "support/test_agent.h"
#include "upload/folder_sync.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;
using Lines = std::vector<std::string>;

const std::string kUser = "ana";
const std::string kPassword = "segredo";
// Written into the documents and expected again in the success line, which shows the issuer was
// read from the file.
const std::string kCnpj = "11222333000181";

// Head and tail are separate so a test can write a document in two steps; the head alone is XML
// cut off in the middle.
std::string nfe_head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\">";
}

std::string nfe_tail() {
    return "<ide><dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>" + kCnpj +
           "</CNPJ></emit></infNFe></NFe></nfeProc>\n";
}

std::string nfe() {
    return nfe_head() + nfe_tail();
}

void append_file(const fs::path& path, const std::string& bytes) {
    write_file(path, testing::read_file(path) + bytes);
}

// The watcher's passes driven round by round: a fake watcher reports what the test says, and
// the fixed clock moves only when the test moves it, so "a second of quiet" is exact.
class ChangeTriggerTest : public ::testing::TestWithParam<const BuildProfile*> {
protected:
    // The order matters: the server runs before its upload address is read, and the folder and
    // settings are in place before the session that watches them is built.
    ChangeTriggerTest() : agent(*GetParam()), server(service()) {
        server.start();
        agent.load();
        agent.config.with_record([&](ConfigStore::Record& r) {
            r[keys::USERNAME] = kUser;
            r[keys::PASSWORD] = kPassword;
            r[keys::DB_FILE] = (agent.dir / "sync_state.db").string();
        });
        agent.config.save_config_file();
        fs::create_directories(watch() / "sub");
        agent.settings.watch_folder_var.set(watch().string());
        agent.settings.api_url_var.set(server.upload_url());
        // Taken from the fixed clock, so every offset in the tests counts from this instant.
        start = agent.clock.now();
        session = std::make_unique<WatchSession>(agent.context(), runtime.upload_runs());
    }

    // Static, as it runs while the fixture is still being constructed; it registers the same
    // account the constructor saves in the configuration.
    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({kUser, kPassword});
        return data;
    }

    fs::path watch() const { return agent.dir / "xml"; }

    // One round at `elapsed` after the start; the fake answers at once (an empty report when
    // the test queued none), so no round waits for real.
    bool round_at(std::chrono::milliseconds elapsed) {
        move_clock_to(elapsed);
        return round();
    }

    // Offsets count from the start, not from the previous round: 600 ms followed by 1500 ms is a
    // step of 900 ms. The local time is handed back unchanged.
    void move_clock_to(std::chrono::milliseconds elapsed) {
        agent.clock.set(start + elapsed, agent.clock.local_now());
    }

    // Returns what the poll returns: true while the passes go on, false once the watcher has
    // failed.
    bool round() {
        if (feed().pending() == 0) feed().push({});
        return session->poll({});
    }

    testing::FakeWatchFeed& feed() { return *agent.platform.watch_feed; }

    // Keeps the order in which the server stored the files, so comparisons check the sending order
    // too.
    std::vector<std::string> uploaded_names() const {
        std::vector<std::string> names;
        for (const standin::StoredUpload& upload : server.uploads()) names.push_back(upload.filename);
        return names;
    }

    // The runtime is built from the agent, so the agent is declared first. The session is declared
    // last and so destroyed first, before the runtime and agent it was given.
    testing::TestAgent agent;
    AgentRuntime runtime{agent.core, agent.events};
    standin::StandinServer server;
    std::chrono::system_clock::time_point start;
    std::unique_ptr<WatchSession> session;
};

TEST_P(ChangeTriggerTest, FileWrittenInTwoBurstsIsSentOnceAfterTheSecond) {
    ASSERT_TRUE(session->watching());
    const fs::path file = watch() / "sub" / "a.xml";
    write_file(file, nfe_head());
    feed().report({"sub/a.xml"});
    ASSERT_TRUE(round_at(0ms));
    append_file(file, nfe_tail());
    feed().report({"sub/a.xml"});
    // The second report restarts the wait at 600 ms: the round at 1500 ms is only 900 ms later and
    // sends nothing, while 1600 ms completes exactly 1000 ms and sends.
    ASSERT_TRUE(round_at(600ms));
    ASSERT_TRUE(round_at(1500ms));
    EXPECT_TRUE(server.uploads().empty()) << "a second has not passed since the second burst";

    ASSERT_TRUE(round_at(1600ms));
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].content, nfe());
    EXPECT_EQ(agent.messages(), (Lines{"Analisando: a.xml...", "  -> Sucesso: a.xml (" + kCnpj + "/NFe)",
                                       "Envio imediato: 1 enviado(s)"}));
    EXPECT_EQ(agent.config.counter(Counter::Geral), 1);
    EXPECT_EQ(agent.events.counter_refreshes, 1);

    // Touched again without a change: its row already holds this time, so nothing is said.
    feed().report({"sub/a.xml"});
    ASSERT_TRUE(round_at(5s));
    ASSERT_TRUE(round_at(6s));
    EXPECT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(agent.messages().size(), 3u);

    // The cycle's scan finds the file recorded by the pass.
    ASSERT_TRUE(agent.core.folder_sync().do_sync().completed);
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 1 | Enviados: 0");
}

// A writer the watcher does not hear: the file grows without a report, or (Windows) it keeps the
// file open without sharing. Either way the file waits until a second passes unchanged.
TEST_P(ChangeTriggerTest, FileStillBeingWrittenWithoutReportsWaits) {
    const fs::path grown = watch() / "grown.xml";
    const fs::path held = watch() / "held.xml";
    write_file(grown, nfe_head());
    write_file(held, nfe());
    feed().hold(held);
    feed().report({"grown.xml", "held.xml"});
    ASSERT_TRUE(round_at(0ms));
    // No report follows this growth, so the round at 1100 ms has to notice it from the file
    // itself. Both waits restart there: 2000 ms is 900 ms later, 2100 ms is the full second.
    append_file(grown, nfe_tail());
    ASSERT_TRUE(round_at(1100ms));
    EXPECT_TRUE(server.uploads().empty());

    feed().release(held);
    ASSERT_TRUE(round_at(2000ms));
    EXPECT_TRUE(server.uploads().empty()) << "each waits a whole second from when it was last seen changing";
    ASSERT_TRUE(round_at(2100ms));
    EXPECT_EQ(uploaded_names(), (Lines{"grown.xml", "held.xml"}));
    EXPECT_EQ(server.uploads()[0].content, nfe());
}

TEST_P(ChangeTriggerTest, FileRenamedIntoTheTreeIsSent) {
    // Renamed in from elsewhere, it keeps its old time; there is no row for its path.
    const fs::path outside = agent.dir / "rascunho.xml";
    write_file(outside, nfe());
    fs::last_write_time(outside, fs::last_write_time(outside) - std::chrono::hours(48));
    fs::rename(outside, watch() / "sub" / "renomeada.xml");
    feed().report({"sub/renomeada.xml"});
    ASSERT_TRUE(round_at(0ms));
    ASSERT_TRUE(round_at(1000ms));
    EXPECT_EQ(uploaded_names(), (Lines{"renomeada.xml"}));
}

TEST_P(ChangeTriggerTest, FolderCreatedWithFilesSendsItsXmlFilesAsTheScanWould) {
    // Only the folder is reported, as when it is moved in whole.
    write_file(watch() / "nova" / "y.xml", nfe());
    write_file(watch() / "nova" / "fundo" / "x.xml", nfe());
    write_file(watch() / "nova" / "Homologacao" / "h.xml", nfe());
    write_file(watch() / "nova" / "leia.txt", "texto");
    feed().report({"nova"});
    ASSERT_TRUE(round_at(0ms));
    // The folder's own second ends here and its files are found, so theirs run from 1000 ms to
    // 2000 ms.
    ASSERT_TRUE(round_at(1000ms));
    EXPECT_TRUE(server.uploads().empty()) << "its files each wait their own second";
    ASSERT_TRUE(round_at(2000ms));
    // The file under Homologacao and the text file are left out, and x.xml goes first although
    // y.xml was written first.
    EXPECT_EQ(uploaded_names(), (Lines{"x.xml", "y.xml"}));
    EXPECT_EQ(agent.messages().back(), "Envio imediato: 2 enviado(s)");
}

TEST_P(ChangeTriggerTest, NothingIsSentForWhatTheScanWouldNotSend) {
    write_file(watch() / "apagada.xml", nfe());
    // Holds a valid document, so only its extension can keep it from being sent.
    write_file(watch() / "nota.txt", nfe());
    write_file(watch() / "Homologacao" / "h.xml", nfe());
    feed().report({"apagada.xml", "nota.txt", "Homologacao/h.xml"});
    ASSERT_TRUE(round_at(0ms));
    // Deleted after its report but before its second is over, so the pass finds no file when it is
    // due.
    fs::remove(watch() / "apagada.xml");
    ASSERT_TRUE(round_at(1000ms));
    ASSERT_TRUE(round_at(3000ms));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(agent.messages().empty());
}

TEST_P(ChangeTriggerTest, LostChangesScheduleOneFullScanOnceTheFolderIsQuiet) {
    write_file(watch() / "nunca_relatada.xml", nfe());
    write_file(watch() / "sub" / "b.xml", nfe());
    feed().report({"sub/b.xml"});
    ASSERT_TRUE(round_at(0ms));
    feed().report_overflow();
    ASSERT_TRUE(round_at(200ms));
    EXPECT_EQ(agent.messages(),
              (Lines{"Aviso: mudancas demais de uma vez na pasta; varredura completa agendada."}));
    feed().report({"sub/b.xml"});
    // Without this report the scan would be due at 1200 ms, a second after the loss; with it the
    // scan moves to 1700 ms, so 1600 ms is still too early.
    ASSERT_TRUE(round_at(700ms));
    ASSERT_TRUE(round_at(1600ms));
    EXPECT_TRUE(server.uploads().empty()) << "a report after the loss puts the scan off";

    ASSERT_TRUE(round_at(1700ms));
    // The first name was never in a report: only a full scan could have found it.
    EXPECT_EQ(uploaded_names(), (Lines{"nunca_relatada.xml", "b.xml"}));
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 2 | Enviados: 2");
    ASSERT_TRUE(round_at(5s));
    EXPECT_EQ(server.uploads().size(), 2u) << "b.xml's report was taken by the scan, not passed again";
}

TEST_P(ChangeTriggerTest, WatcherFailureIsOneLineAndEndsThePasses) {
    feed().report_failure("a pasta observada foi removida ou renomeada");
    EXPECT_FALSE(round_at(0ms));
    EXPECT_EQ(agent.messages(), (Lines{"Aviso: envio imediato desativado (a pasta observada foi removida ou "
                                       "renomeada); o ciclo periodico segue sozinho."}));

    // The other way to fail: the watcher cannot be set up at all, so a new session is not watching
    // from the start and gives its reason in the same sentence.
    agent.platform.watch_failure = "limite de pastas observadas do sistema atingido";
    EXPECT_FALSE(WatchSession(agent.context(), runtime.upload_runs()).watching());
    EXPECT_EQ(agent.messages().back(),
              "Aviso: envio imediato desativado (limite de pastas observadas do sistema "
              "atingido); o ciclo periodico segue sozinho.");
}

TEST_P(ChangeTriggerTest, PassAndScanAskedAtOnceRunOneAfterTheOther) {
    write_file(watch() / "a.xml", nfe());
    feed().report({"a.xml"});
    ASSERT_TRUE(round_at(0ms));
    // The pass's upload is held at the service long enough for the scan to be asked meanwhile.
    server.inject("/api/upload-xml", standin::Fault::delay_by(800ms).only(1));
    // The clock is moved before the thread starts, so the pass finds the file due as soon as it
    // polls.
    move_clock_to(1000ms);
    std::thread pass([&] { round(); });
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    // The cycle's scan, as monitoring runs it beside the passes.
    std::thread scan([&] { runtime.upload_runs().scan({}); });
    pass.join();
    scan.join();

    // The pass's three lines come unbroken before the scan's, and the scan counts the file without
    // sending it: it waited until the pass had recorded it.
    EXPECT_EQ(agent.messages(),
              (Lines{"Analisando: a.xml...", "  -> Sucesso: a.xml (" + kCnpj + "/NFe)",
                     "Envio imediato: 1 enviado(s)", "Varredura finalizada. Escaneados: 1 | Enviados: 0"}));
    EXPECT_EQ(server.uploads().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Builds, ChangeTriggerTest, ::testing::Values(&current_build(), &earlier_build()),
                         [](const ::testing::TestParamInfo<const BuildProfile*>& info) {
                             // Becomes the suffix of each test's name, which tells the two
                             // profiles apart in the results.
                             return std::string(info.param->name);
                         });

}  // namespace
}  // namespace orvanta
