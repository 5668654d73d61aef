#include "agent/agent_runtime.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/config_keys.h"
#include "config/config_store.h"
#include "platform/utf8_path.h"
#include "report/month_report.h"
#include "standin_server.h"
#include "support/state_rows.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;
using RunEvent = std::pair<Operation, bool>;

// The same pair goes to the server's account list and to the agent, so both sides must keep using
// these constants for a login to match.
const std::string kUser = "ana";
const std::string kPassword = "segredo";

// Polls every 2 ms until the predicate holds or the limit passes. The predicate runs on the test's
// thread while a worker changes the state, so it should read only what may be read during a run.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 20s) {
    // The steady clock keeps the limit right even if the system time is changed while a test
    // waits.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    // Asks once more after the loop, so a condition met just at the deadline still counts. The
    // condition must therefore stay true once reached: a passing state could end the loop and then
    // read false here.
    return done();
}

// Builds a small NF-e whose number appears only in the Id: nfe(1) gives "NFe1". Files made with
// different numbers differ in content but share the CNPJ and the November 2026 issue date.
std::string nfe(int number) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" +
           std::to_string(number) +
           "\"><ide><dhEmi>2026-11-03T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
           "</emit></infNFe></NFe></nfeProc>";
}

// How many files the state database records as sent; -1 when there is none.
long long row_count(const fs::path& db_file) {
    // Turning a missing database into -1 lets the hung-service test accept "no database" and "no
    // rows" with one check, <= 0.
    return testing::database_rows(db_file).value_or(-1);
}

// The runtime over a TestAgent pointed at the stand-in: a watch folder, the sync database and
// the portal account in the temp folder.
class AgentRuntimeTest : public ::testing::Test {
protected:
    // The server gets its data before it starts, and its address is read only afterwards, when the
    // settings are filled.
    AgentRuntimeTest() : server(service()) {
        server.start();
        agent.load();
        // The account goes into both the stored record and the settings variables. The database
        // path is set only in the record, the watch folder and the address only in the settings.
        agent.config.with_record([&](ConfigStore::Record& r) {
            r[keys::USERNAME] = kUser;
            r[keys::PASSWORD] = kPassword;
            r[keys::DB_FILE] = db_file().string();
        });
        agent.settings.watch_folder_var.set(watch().string());
        agent.settings.api_url_var.set(server.upload_url());
        agent.settings.username_var.set(kUser);
        agent.settings.password_var.set(kPassword);
        // A scan of an empty folder completes, while a missing folder makes the run fail, so the
        // folder has to exist before any test starts an upload.
        fs::create_directories(watch());
    }

    // Static because it is called while the fixture's first member is being built, when the others
    // do not exist yet. Version 1.2.0 is the one the agent reports as its own, so an update check
    // ends with nothing to install.
    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({kUser, kPassword});
        data.publish("1.2.0", "same executable");
        return data;
    }

    fs::path watch() const { return agent.dir / "xml"; }
    fs::path db_file() const { return agent.dir / "sync_state.db"; }

    standin::StandinServer server;
    testing::TestAgent agent;
    // Declared last on purpose of lifetime: it is built from the agent's members, and reverse
    // destruction ends it before the agent and the server go away.
    AgentRuntime runtime{agent.core, agent.events};
};

TEST_F(AgentRuntimeTest, OneRunPerKindAtATimeOnAWorkerAndItsEndIsHeard) {
    // The delay keeps the update check open while the test makes its two refused asks and runs a
    // whole upload beside it.
    server.inject("/api/lumaro/version", Fault::delay_by(800ms));
    ASSERT_TRUE(runtime.start(Operation::UpdateCheck));
    EXPECT_TRUE(agent.events.running(Operation::UpdateCheck)) << "heard before start() returns";
    EXPECT_FALSE(runtime.start(Operation::UpdateCheck)) << "a second ask while one runs is refused";
    EXPECT_EQ(runtime.run_now(Operation::UpdateCheck).outcome, RunOutcome::Refused);
    // Another kind is not held up: the scan of the empty folder runs and ends on the caller.
    EXPECT_EQ(runtime.run_now(Operation::Upload).outcome, RunOutcome::Completed);

    ASSERT_TRUE(eventually([&] { return !agent.events.running(Operation::UpdateCheck); }));
    // The upload's pair stands inside the update check's pair, which shows that the two kinds
    // overlapped. The refused asks add no event.
    EXPECT_EQ(agent.events.runs(), (std::vector<RunEvent>{{Operation::UpdateCheck, true},
                                                          {Operation::Upload, true},
                                                          {Operation::Upload, false},
                                                          {Operation::UpdateCheck, false}}));
    // One request for three asks: the two refused ones never reached the service.
    EXPECT_EQ(server.requests_to("/api/lumaro/version").size(), 1u);
    EXPECT_TRUE(runtime.start(Operation::UpdateCheck)) << "free again once the run has ended";
    // Let it end: a stop would abandon its request.
    ASSERT_TRUE(eventually([&] { return !agent.events.running(Operation::UpdateCheck); }));
    runtime.stop();
    EXPECT_FALSE(runtime.start(Operation::Upload)) << "nothing starts after the stop";
    EXPECT_EQ(agent.messages().back(), "Atualizacao: ja estou na versao mais recente (v1.2.0).");
}

// A service answer of the wrong shape leaves the operation; whoever started it, it becomes one
// line and the host hears the end.
struct EscapeCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* path;
    // Selects how the operation is started, and with it whether the host hears a run: the button
    // and the command line give a start and an end, the start-up check and monitoring give no
    // event.
    enum class Via { Button, CommandLine, StartupCheck, Monitoring } via;
    Operation operation;
    // Compared whole, so it has to match the logged line to the character.
    const char* line;
};

class EscapingFailure : public AgentRuntimeTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapingFailure, BecomesOneCriticalLine) {
    const EscapeCase& c = GetParam();
    // An empty array is valid JSON, so the answer passes the parser and fails only where an object
    // is expected.
    server.inject(c.path, Fault::respond(200, "[]"));
    // Needed by the GFE cases alone, which would otherwise have no active delivery to a folder;
    // the update cases simply run with it set.
    agent.settings.gfe_ativo_var.set(true);
    agent.settings.gfe_pasta_var.set((agent.dir / "gfe").string());

    switch (c.via) {
        case EscapeCase::Via::Button:
            ASSERT_TRUE(runtime.start(c.operation));
            // Two events are the start and the end. Waiting for both means the run is over before
            // the checks below the switch read its messages.
            ASSERT_TRUE(eventually([&] { return agent.events.runs().size() == 2; }));
            break;
        case EscapeCase::Via::CommandLine:
            // run_now() works on the calling thread and returns after the end, so this case needs
            // no polling.
            EXPECT_EQ(runtime.run_now(c.operation).outcome, RunOutcome::Failed);
            break;
        case EscapeCase::Via::StartupCheck:
            // The bounded wait turns a check that never finishes into a test failure at this line.
            ASSERT_EQ(runtime.start_startup_update_check().wait_for(20s), std::future_status::ready);
            EXPECT_TRUE(agent.events.runs().empty()) << "the start-up check is not the button's run";
            break;
        case EscapeCase::Via::Monitoring: {
            // The cycle's phase fails, and the next cycle comes: its line twice.
            agent.settings.interval_var.set("0");
            runtime.start_monitoring();
            const auto criticals = [&] {
                // Keeps one copy of the messages, so that begin() and end() belong to the same
                // list while the monitoring thread goes on adding lines.
                const std::vector<std::string> all = agent.messages();
                return std::count(all.begin(), all.end(), c.line);
            };
            // At least two, not exactly two: with an interval of 0 more cycles may pass between
            // two polls.
            ASSERT_TRUE(eventually([&] { return criticals() >= 2; }));
            // This case leaves the test here, because its line has come at least twice and the
            // single-line comparison after the switch could not hold.
            runtime.stop();
            EXPECT_TRUE(agent.events.runs().empty()) << "a cycle's phase is not a host's run";
            return;
        }
    }
    // The expected list has one element, so any additional line fails the test as surely as a
    // missing one.
    EXPECT_EQ(agent.messages(), std::vector<std::string>{c.line});
    if (c.via != EscapeCase::Via::StartupCheck) {
        EXPECT_EQ(agent.events.runs(), (std::vector<RunEvent>{{c.operation, true}, {c.operation, false}}));
    }
}

// The same bad version answer arrives through three callers and the same bad GFE answer through
// two. The expected text is equal within each group, so the line depends on the operation and not
// on who started it.
INSTANTIATE_TEST_SUITE_P(
    Callers, EscapingFailure,
    ::testing::Values(
        EscapeCase{"update_button", "/api/lumaro/version", EscapeCase::Via::Button, Operation::UpdateCheck,
                   "Erro critico em verificacao de atualizacao: resposta de versao que nao e um objeto JSON"},
        EscapeCase{"gfe_button", "/api/gfe/pendentes", EscapeCase::Via::Button, Operation::GfeDelivery,
                   "Erro critico em GFE: resposta de pendentes do GFE nao e um objeto JSON"},
        EscapeCase{"update_command_line", "/api/lumaro/version", EscapeCase::Via::CommandLine,
                   Operation::UpdateCheck,
                   "Erro critico em verificacao de atualizacao: resposta de versao que nao e um objeto JSON"},
        EscapeCase{"startup_check", "/api/lumaro/version", EscapeCase::Via::StartupCheck,
                   Operation::UpdateCheck,
                   "Erro critico em verificacao de atualizacao: resposta de versao que nao e um objeto JSON"},
        EscapeCase{"monitoring_gfe", "/api/gfe/pendentes", EscapeCase::Via::Monitoring,
                   Operation::GfeDelivery,
                   "Erro critico em GFE: resposta de pendentes do GFE nao e um objeto JSON"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// What a run did comes back with its end, counted by the operation itself: the host never reads
// it from the lines.
TEST_F(AgentRuntimeTest, ARunsResultCountsWhatItDidAndWhatFailed) {
    testing::write_file(watch() / "a.xml", nfe(1));
    testing::write_file(watch() / "b.xml", nfe(2));
    testing::write_file(watch() / "sem_cnpj.xml", "<nfeProc><NFe/></nfeProc>");
    // Only the first upload request gets the 500. Whichever of the two valid files is sent first
    // fails and the other is accepted, giving done 1 and failed 1; the second run then has just
    // the refused file left to send.
    server.inject("/api/upload-xml", Fault::respond(500, R"({"error": "indisponivel"})").only(1));

    const RunResult first = runtime.run_now(Operation::Upload);
    EXPECT_EQ(first.outcome, RunOutcome::Completed);
    // completed and succeeded() differ: the scan reached its end, so completed is true, yet one
    // failed file is enough to make succeeded() false.
    EXPECT_TRUE(first.result.completed);
    EXPECT_EQ(first.result.done, 1);
    EXPECT_EQ(first.result.failed, 1) << "the refused file; the one without a CNPJ is passed over";
    EXPECT_FALSE(first.result.succeeded());
    EXPECT_EQ(agent.events.last_result().done, 1) << "the host hears the same with the run's end";

    const RunResult second = runtime.run_now(Operation::Upload);
    EXPECT_EQ(second.result.done, 1) << "the refused file, sent again";
    EXPECT_TRUE(second.result.succeeded());

    // A run that cannot go on is one failure, whatever it had done.
    agent.settings.watch_folder_var.set((agent.dir / "nao-existe").string());
    const RunResult missing = runtime.run_now(Operation::Upload);
    EXPECT_FALSE(missing.result.completed);
    EXPECT_EQ(missing.result.failed, 1);

    // The month report's run carries its month and gives its report.
    const RunResult report = runtime.run_now({Operation::Report, "2026-11"});
    // A fatal check, because the next line dereferences the report. A month that is not in the
    // year-month form, such as "novembro", gives no report at all.
    ASSERT_TRUE(report.result.report);
    EXPECT_EQ(report.result.report->mes, "2026-11");
    EXPECT_FALSE(runtime.run_now({Operation::Report, "novembro"}).result.report);
}

TEST_F(AgentRuntimeTest, StopEndsAScanBetweenTwoFilesWithEveryRowAndCountWhole) {
    // Large enough that the scan is still far from its end when the fiftieth request is seen and
    // the stop is asked for.
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        testing::write_file(watch() / ("nota" + std::to_string(i) + ".xml"), nfe(i));
    ASSERT_TRUE(runtime.start(Operation::Upload));
    ASSERT_TRUE(eventually([&] { return server.requests_to("/api/upload-xml").size() >= 50; }));

    const auto asked = std::chrono::steady_clock::now();
    runtime.stop();
    const auto took = std::chrono::steady_clock::now() - asked;
    // One file's upload at most is waited for; the rest of the scan would take many seconds.
    EXPECT_LT(took, 2s);

    // Read after stop() has returned, when no more uploads can arrive. Requests, rows, both
    // counters, refreshes and the figures in the last line must then agree: 57 requests would mean
    // 57 everywhere.
    const long long received = static_cast<long long>(server.requests_to("/api/upload-xml").size());
    EXPECT_LT(received, kFiles) << "the scan did not run to its end";
    EXPECT_EQ(row_count(db_file()), received) << "every accepted upload has its row, no more";
    EXPECT_EQ(agent.config.counter(Counter::Geral), received);
    EXPECT_EQ(agent.config.counter(Counter::Diario), received);
    EXPECT_EQ(agent.events.counter_refreshes, received);
    const std::vector<std::string> messages = agent.messages();
    EXPECT_EQ(messages.back(), "Varredura interrompida: o agente esta encerrando. Escaneados: " +
                                   std::to_string(received) + " | Enviados: " + std::to_string(received));
    EXPECT_FALSE(agent.events.running(Operation::Upload));
}

// Builds its own server and agent because it needs a company with many documents instead of the
// fixture's service. The order of declaration still matters: the runtime comes last and so is
// destroyed first.
TEST(AgentRuntimeDownload, StopEndsADownloadBetweenTwoDocumentsWithEachFileWholeAndCounted) {
    standin::StandinData data;
    data.accounts.push_back({kUser, kPassword});
    // The outer braces are the array's list, the next ones its single company object, and the
    // inner pairs that object's fields.
    data.empresas = nlohmann::json::array(
        {{{"cnpj", "11111111000111"}, {"razao_social", "Alfa"}, {"filiais", nlohmann::json::array()}}});
    constexpr int kDocuments = 2000;
    data.generate_documents(kDocuments, {"11111111000111"});
    standin::StandinServer server(std::move(data));
    server.start();
    testing::TestAgent agent;
    agent.load();
    agent.settings.api_url_var.set(server.upload_url());
    agent.settings.username_var.set(kUser);
    agent.settings.password_var.set(kPassword);
    const fs::path root = agent.dir / "notas";
    agent.settings.download_folder_var.set(root.string());
    AgentRuntime runtime(agent.core, agent.events);

    ASSERT_TRUE(runtime.start(Operation::Download));
    // Waits on the counter and not on requests, so at least 30 documents are finished, and the
    // root folder exists, before the stop.
    ASSERT_TRUE(eventually([&] { return agent.config.counter(Counter::DownloadGeral) >= 30; }));
    const auto asked = std::chrono::steady_clock::now();
    runtime.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

    long long files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        // A temporary has another extension, so a file abandoned halfway would show up here.
        EXPECT_EQ(entry.path().extension(), ".xml") << "no temporary file is left: " << entry.path();
    }
    EXPECT_LT(files, kDocuments) << "the run did not go to its end";
    // Each saved file is counted once: a file without a count, or a count without its file, breaks
    // the equality.
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), files);
    EXPECT_EQ(agent.messages().back(), "Download: interrompido, o agente esta encerrando. Baixados: " +
                                           std::to_string(files) + " | Erros: 0");
}

// A service that takes each request and never answers: a stop ends the run under way within two
// seconds, abandoning the request, and nothing of that request counts as done.
struct HungCase {
    const char* name;
    Operation operation;
    const char* hung_path;  // the stand-in path (or prefix, with '*') that never answers
    // The last message after the stop. In the upload case it reads 1 scanned and 0 sent: the file
    // was reached, but its abandoned request does not count.
    const char* last_line;
};

class HungService : public AgentRuntimeTest, public ::testing::WithParamInterface<HungCase> {
protected:
    // The base constructor has already started the server, so the data is changed through
    // update_data(). One document, one pending CT-e and one watched file give each operation
    // something to ask for, so it reaches the path that hangs.
    HungService() {
        server.update_data([](standin::StandinData& data) {
            data.add_document(
                {{"chave", "K1"}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}},
                "<nfeProc>1</nfeProc>");
            data.add_pending("CTE1", "cte1.xml", "<cteProc>1</cteProc>");
        });
        testing::write_file(watch() / "nota.xml", nfe(1));
        agent.settings.download_folder_var.set(downloads().string());
        agent.settings.gfe_ativo_var.set(true);
        agent.settings.gfe_pasta_var.set(gfe().string());
    }

    fs::path downloads() const { return agent.dir / "notas"; }
    fs::path gfe() const { return agent.dir / "gfe"; }

    // The error_code overload makes a missing folder end the loop at once with 0, so a folder
    // never created and an empty one count alike.
    static long long files_under(const fs::path& folder) {
        std::error_code ec;
        long long files = 0;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            files += it->is_regular_file() ? 1 : 0;
        return files;
    }
};

TEST_P(HungService, AStopEndsTheRunWithinTwoSecondsAndNothingOfItCounts) {
    const HungCase& c = GetParam();
    // An hour is far beyond the test's limits, so only the stop can end this request in time.
    server.inject(c.hung_path, Fault::delay_by(1h));
    ASSERT_TRUE(runtime.start(c.operation));
    const std::string path = c.hung_path;
    const std::string hung = path.ends_with("*") ? path.substr(0, path.size() - 1) : path;
    // The request must have reached the server before the stop; otherwise the run might end
    // between two steps and the test would not cover a request under way.
    ASSERT_TRUE(eventually([&] {
        for (const auto& request : server.requests())
            if (request.path.starts_with(hung)) return true;
        return false;
    }));

    const auto asked = std::chrono::steady_clock::now();
    runtime.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

    EXPECT_FALSE(agent.events.running(c.operation));
    EXPECT_EQ(agent.messages().back(), c.last_line);
    EXPECT_LE(row_count(db_file()), 0) << "an abandoned upload has no row";
    EXPECT_EQ(agent.config.counter(Counter::Geral), 0);
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 0);
    EXPECT_EQ(files_under(downloads()), 0) << "an abandoned download leaves no file, not even a temporary";
    EXPECT_EQ(files_under(gfe()), 0);
    // No confirmation may be sent for a CT-e that was not delivered.
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
}

// The three download cases hang at successive steps, login, listing and document, and must all end
// with the same line and zero counts.
INSTANTIATE_TEST_SUITE_P(
    Operations, HungService,
    ::testing::Values(
        HungCase{"upload", Operation::Upload, "/api/upload-xml",
                 "Varredura interrompida: o agente esta encerrando. Escaneados: 1 | Enviados: 0"},
        HungCase{"login", Operation::Download, "/login",
                 "Download: interrompido, o agente esta encerrando. Baixados: 0 | Erros: 0"},
        HungCase{"listing", Operation::Download, "/api/documentos",
                 "Download: interrompido, o agente esta encerrando. Baixados: 0 | Erros: 0"},
        HungCase{"document", Operation::Download, "/download/*",
                 "Download: interrompido, o agente esta encerrando. Baixados: 0 | Erros: 0"},
        HungCase{"pending_cte", Operation::GfeDelivery, "/api/gfe/pendentes",
                 "GFE: rodada interrompida, o agente esta encerrando. 0 CT-e entregues e confirmados."},
        HungCase{"update_check", Operation::UpdateCheck, "/api/lumaro/version",
                 "Atualizacao: verificacao interrompida, o agente esta encerrando."}),
    [](const ::testing::TestParamInfo<HungCase>& info) { return std::string(info.param.name); });

// A stop during a cycle's upload starts none of the cycle's later phases.
TEST_F(AgentRuntimeTest, AStopInTheMiddleOfACycleStartsNoLaterPhase) {
    testing::write_file(watch() / "nota.xml", nfe(1));
    agent.settings.gfe_ativo_var.set(true);
    agent.settings.gfe_pasta_var.set((agent.dir / "gfe").string());
    // Holds the cycle inside its upload phase. With a single watched file, exactly one request
    // marks that point.
    server.inject("/api/upload-xml", Fault::delay_by(1h));
    runtime.start_monitoring();
    ASSERT_TRUE(eventually([&] { return server.requests_to("/api/upload-xml").size() == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    runtime.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    // GFE delivery is switched on above, so the absence of this request comes from the stop and
    // not from a disabled phase.
    EXPECT_TRUE(server.requests_to("/api/gfe/pendentes").empty());
    EXPECT_TRUE(server.requests_to("/api/lumaro/version").empty());
    EXPECT_EQ(agent.config.counter(Counter::Geral), 0);
}

}  // namespace
}  // namespace orvanta
