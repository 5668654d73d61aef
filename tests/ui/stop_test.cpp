// Leaving the window while the service holds a request and never answers: whatever the run under
// way (a button's, a monitoring cycle's, the start-up check's), the agent is gone and every one
// of its threads has ended within two seconds, and nothing the abandoned request did not finish
// is recorded: no row in the state database, no counter, no file in the download or CT-e folder,
// no CT-e confirmed, no day's update check stamped.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/state_rows.h"
#include "ui/agent_fixture.h"
#include "ui/single_instance.h"
#include "update/version.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::Fault;
using testing::settles;

// A day the agent has surely not checked for updates on: a check that went through would put
// the fixed clock's time in its place.
const std::string kLastCheck = "2000-01-01 00:00:00";

// Everything each run could reach: a document to download, a CT-e pending, the agent's own
// version published (so a check that did get through would download nothing).
standin::StandinData service() {
    standin::StandinData data;
    data.accounts.push_back({testing::kUser, testing::kPassword});
    data.empresas = nlohmann::json::array({{{"cnpj", "11111111000111"}, {"razao_social", "Alfa Ltda"}}});
    data.add_document({{"chave", "K1"}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}},
                      "<nfeProc>1</nfeProc>");
    data.add_pending("CTE1", "cte1.xml", "<cteProc>1</cteProc>");
    data.publish(AGENT_VERSION, "same executable");
    return data;
}

// How many files the state database records as sent (none when it or its table is not there).
long long sent_rows(const fs::path& db_file) {
    return testing::database_rows(db_file).value_or(0);
}

long long files_under(const fs::path& folder) {
    std::error_code ec;
    long long files = 0;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files += it->is_regular_file() ? 1 : 0;
    return files;
}

// Whether the service has received a request to path (or below it, when it ends in '*').
bool received(const standin::StandinServer& server, const std::string& path) {
    const bool prefix = path.ends_with('*');
    const std::string wanted = prefix ? path.substr(0, path.size() - 1) : path;
    for (const auto& request : server.requests())
        if (prefix ? request.path.starts_with(wanted) : request.path == wanted) return true;
    return false;
}

nlohmann::json saved_record(const fs::path& config_file) {
    return nlohmann::json::parse(testing::read_file(config_file));
}

// The ways a user leaves the window.
enum class Exit {
    Sair,                        // the "Sair" button
    Fechar,                      // the window's close box, then "Fechar" in the dialog it opens
    QuitRequest,                 // another start's --close-running, through the one-instance channel
    PararMonitoramentoThenSair,  // monitoring stopped first (the cycle's request still hangs)
};

struct HungCase {
    const char* name;
    QPushButton* MainWindowWidgets::*button;  // pressed to start the run; btn_toggle_loop: a cycle
    const char* hung_path;
    Exit exit;
    std::vector<const char*> never_asked;  // the later phases a stop must not start
};

void PrintTo(const HungCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowStop : public testing::AgentWindowTest, public ::testing::WithParamInterface<HungCase> {
protected:
    WindowStop() : server(service()) {
        server.start();
        // The product's waits (half a minute and more): only the stop can end the request soon.
        timeouts = AgentTimeouts{};
    }

    fs::path downloads() const { return dir / "notas"; }
    fs::path gfe() const { return dir / "gfe"; }

    // The window over the service, every run's settings typed in and saved, the watch folder
    // holding one document when the upload is what hangs (elsewhere it would be sent first).
    void start_over_service(const HungCase& c) {
        if (std::string(c.hung_path) == "/api/upload-xml") {
            testing::write_file(
                dir / "xml" / "n1.xml",
                "<nfeProc "
                "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide><dhEmi>2024-03-05T10:"
                "00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>");
        }
        start();
        w().api_url_entry->setText(QString::fromStdString(server.upload_url()));
        w().username_entry->setText(QString::fromStdString(testing::kUser));
        w().password_entry->setText(QString::fromStdString(testing::kPassword));
        w().download_folder_entry->setText(QString::fromStdString(downloads().string()));
        // CT-e delivery on, so a cycle stopped before it could start it; except where the update
        // check hangs, which a cycle reaches only after delivering and confirming the CT-e.
        w().gfe_check->setChecked(std::string(c.hung_path) != "/api/lumaro/version");
        w().gfe_pasta_entry->setText(QString::fromStdString(gfe().string()));
        agent->config().with_record(
            [](ConfigStore::Record& r) { r["ultima_verificacao_update"] = kLastCheck; });
        agent->save_config();
        testing::process_events();
    }

    void leave(Exit exit) {
        switch (exit) {
            case Exit::Sair:
            case Exit::PararMonitoramentoThenSair:  // monitoring already stopped
                w().btn_sair->click();
                break;
            case Exit::Fechar:
                root->close();
                testing::process_events();
                ASSERT_NE(agent->close_dialog(), nullptr);
                agent->close_dialog()->btn_fechar()->click();
                break;
            case Exit::QuitRequest:
                agent->quit_on_request();
                break;
        }
    }

    standin::StandinServer server;
};

TEST_P(WindowStop, TheAgentEndsWithinTwoSecondsAndNothingOfTheHungRequestIsRecorded) {
    const HungCase& c = GetParam();
    server.inject(c.hung_path, Fault::delay_by(1h));
    start_over_service(c);

    QPushButton* button = w().*(c.button);
    button->click();
    if (button == w().btn_toggle_loop) {
        ASSERT_EQ(button->text().toStdString(), "Parar Monitoramento");
    }
    ASSERT_TRUE(settles([&] { return received(server, c.hung_path); }, 20000))
        << "the run reached the service";

    if (c.exit == Exit::PararMonitoramentoThenSair) {
        // The button turns back at once; the cycle's request goes on hanging, as it would until
        // its time-out, and the agent's exit must not wait for it.
        w().btn_toggle_loop->click();
        EXPECT_EQ(w().btn_toggle_loop->text().toStdString(), "Iniciar Monitoramento");
        settles([] { return false; }, 300);
    }

    QElapsedTimer timer;
    timer.start();
    leave(c.exit);
    ASSERT_TRUE(settles([&] { return root.isNull(); })) << "the window is gone";
    // The entry point stops the runtime once its event loop has returned; the agent's end does
    // the same and joins every thread, so its return means they have all ended.
    agent.reset();
    EXPECT_LT(timer.elapsed(), 2000) << "the agent took " << timer.elapsed() << " ms to end";

    const nlohmann::json record = saved_record(dir / CONFIG_FILE);
    EXPECT_EQ(sent_rows(dir / "sync_state.db"), 0) << "an abandoned upload has no row";
    for (const char* counter :
         {"contador_geral", "contador_diario", "contador_download_geral", "contador_download_diario"})
        EXPECT_EQ(record.value(counter, 0LL), 0) << counter;
    EXPECT_EQ(files_under(downloads()), 0)
        << "an abandoned download leaves no file, not even a temporary one";
    EXPECT_EQ(files_under(gfe()), 0);
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
    EXPECT_EQ(record.value("ultima_verificacao_update", ""), kLastCheck);
    for (const char* path : c.never_asked)
        EXPECT_FALSE(received(server, path)) << path << " was asked after the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowStop,
    ::testing::Values(
        HungCase{"sync_now_sair", &MainWindowWidgets::btn_sync_now, "/api/upload-xml", Exit::Sair, {}},
        HungCase{
            "download_now_fechar", &MainWindowWidgets::btn_download_now, "/download/*", Exit::Fechar, {}},
        HungCase{"gfe_now_quit_request",
                 &MainWindowWidgets::btn_gfe_now,
                 "/api/gfe/pendentes",
                 Exit::QuitRequest,
                 {}},
        HungCase{
            "check_update_sair", &MainWindowWidgets::btn_check_update, "/api/lumaro/version", Exit::Sair, {}},
        HungCase{"cycle_upload_parar_then_sair",
                 &MainWindowWidgets::btn_toggle_loop,
                 "/api/upload-xml",
                 Exit::PararMonitoramentoThenSair,
                 {"/api/gfe/pendentes", "/api/lumaro/version"}},
        HungCase{"cycle_upload_fechar",
                 &MainWindowWidgets::btn_toggle_loop,
                 "/api/upload-xml",
                 Exit::Fechar,
                 {"/api/gfe/pendentes", "/api/lumaro/version"}},
        HungCase{"cycle_cte_sair",
                 &MainWindowWidgets::btn_toggle_loop,
                 "/api/gfe/pendentes",
                 Exit::Sair,
                 {"/api/lumaro/version"}},
        HungCase{"cycle_update_quit_request",
                 &MainWindowWidgets::btn_toggle_loop,
                 "/api/lumaro/version",
                 Exit::QuitRequest,
                 {}}),
    [](const ::testing::TestParamInfo<HungCase>& info) { return std::string(info.param.name); });

// The agent's own executable (offscreen), its start-up update check held by the service, asked to
// end as --close-running asks: the whole process is gone within two seconds, the entry point's
// wait for its threads included.
TEST(WindowProcessStop, AQuitRequestDuringAHungStartupCheckEndsTheProcessWithinTwoSeconds) {
    standin::StandinServer server(service());
    server.start();
    server.inject("/api/lumaro/version", Fault::delay_by(1h));
    testing::TempDir work;
    testing::TempDir home;
    const nlohmann::ordered_json record = {{"api_url", server.upload_url()},
                                           {"username", testing::kUser},
                                           {"password", testing::kPassword},
                                           {"watch_folder", (work / "xml").string()},
                                           {"ultima_verificacao_update", kLastCheck}};
    testing::write_file(work / CONFIG_FILE, record.dump());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
    QProcess window;
    window.setProgram(QStringLiteral(ORVANTA_AGENT_EXE));
    window.setWorkingDirectory(QString::fromStdString(work.path().string()));
    window.setProcessEnvironment(environment);
    window.start();
    struct KillAtEnd {
        QProcess& process;
        ~KillAtEnd() {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } kill_at_end{window};
    ASSERT_TRUE(window.waitForStarted(20000));
    ASSERT_TRUE(settles([&] { return received(server, "/api/lumaro/version"); }, 30000))
        << window.readAllStandardError().toStdString();

    const bool windows = make_native_platform(home / "secret")->is_windows();
    SingleInstance instance(instance_server_name(QString::fromStdString(work.path().string()), windows));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(instance.ask_running_agent(SingleInstance::Request::Quit));
    ASSERT_TRUE(window.waitForFinished(10000)) << "the window is still running";
    EXPECT_LT(timer.elapsed(), 2000) << "the window took " << timer.elapsed() << " ms to end";
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    EXPECT_EQ(saved_record(work / CONFIG_FILE).value("ultima_verificacao_update", ""), kLastCheck);
}

}  // namespace
}  // namespace orvanta
