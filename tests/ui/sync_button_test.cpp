#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "builds/build_profile.h"
#include "standin_server.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::NoFolderDialog;
using testing::write_file;

class SyncButton : public ::testing::Test {
protected:
    SyncButton() : server(service()) {}

    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({"ana", "segredo"});
        return data;
    }

    void SetUp() override {
        server.start();
        // The three files differ only in name, yet the tests expect three uploads, so equal
        // content under different names counts separately.
        for (int i = 0; i < 3; ++i) {
            write_file(
                dir / "xml" / ("n" + std::to_string(i) + ".xml"),
                "<nfeProc "
                "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide><dhEmi>2024-03-05T10:00:00"
                "-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>");
        }
    }

    void start(const fs::path& db_file) {
        // The saved address is a closed local port: the start-up update check fails there at once.
        const nlohmann::ordered_json record = {{"api_url", "http://127.0.0.1:9/api/upload-xml"},
                                               {"username", "ana"},
                                               {"password", "segredo"},
                                               {"db_file", db_file.string()}};
        // The configuration has to be on disk before the agent is built, because the agent is
        // handed only its path.
        write_file(dir / CONFIG_FILE, record.dump());
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, *platform, clock, dialog, current_build()});
        // Waiting here keeps the start-up check's line out of the scan's output. It also ends the
        // check before the form points at the server, so the server's request list starts empty.
        agent->startup_update_check().wait();
        // Typed into the form and not saved: the scan reads the live fields.
        agent->widgets().watch_folder_entry->setText(QString::fromStdString((dir / "xml").string()));
        agent->widgets().api_url_entry->setText(QString::fromStdString(server.upload_url()));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // the start-up line lands
    }

    // Runs the event loop until the button is enabled again; the worker is gone by then.
    bool wait_for_button() {
        // Gives up after 20 seconds and then returns false, so the caller's ASSERT_TRUE fails
        // instead of hanging.
        QElapsedTimer timer;
        timer.start();
        while (!agent->widgets().btn_sync_now->isEnabled() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Lines posted just before the re-enable are already in; let any stragglers land.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return agent->widgets().btn_sync_now->isEnabled();
    }

    std::vector<std::string> console_messages() const {
        std::vector<std::string> out;
        // The first 22 characters of a line are a prefix the tests do not compare. A line no
        // longer than that yields an empty string.
        for (const QString& line : agent->widgets().log_area->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            if (!testing::is_trap_proxy_line(line.mid(22).toStdString()))
                out.push_back(line.mid(22).toStdString());
        }
        return out;
    }

    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    NoFolderDialog dialog;
    standin::StandinServer server;
    std::unique_ptr<AgentWindow> root;
    // Members are destroyed in reverse order, so the agent goes before the window it holds by raw
    // pointer, and both go before the platform, clock and dialog.
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(SyncButton, DisablesRunsTheScanInTheBackgroundAndComesBack) {
    start(dir / "sync_state.db");
    QPushButton* button = agent->widgets().btn_sync_now;
    button->click();
    // No events are processed between the click and this check, so the button must be disabled by
    // the time the click handler returns.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(wait_for_button());

    const auto messages = console_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Varredura finalizada. Escaneados: 3 | Enviados: 3");
    EXPECT_EQ(server.uploads().size(), 3u);
    // The database is new, so the overall and the daily counter both equal this single scan.
    EXPECT_EQ(agent->widgets().lbl_geral->text().toStdString(), "Total: 3");
    EXPECT_EQ(agent->widgets().lbl_diario->text().toStdString(), "Hoje: 3");
}

TEST_F(SyncButton, DatabaseFailureEndsTheScanWithOneLineAndTheButtonComesBack) {
    // A folder standing at the database path exists but cannot be opened as a database file, which
    // forces the failure.
    fs::create_directories(dir / "db_is_a_folder");
    start(dir / "db_is_a_folder");
    const auto before = console_messages();
    agent->widgets().btn_sync_now->click();
    ASSERT_TRUE(wait_for_button());
    // The start-up line and the failed update check make two, so a failed scan must leave exactly
    // three.
    ASSERT_EQ(before.size(), 2u);
    const auto after = console_messages();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "Erro no banco de sincronizacao '" + (dir / "db_is_a_folder").string() +
                                "': abertura: unable to open database file. Varredura interrompida.");
    EXPECT_TRUE(server.requests().empty());

    // The agent carries on: the next press with a usable database works.
    agent->config().with_record(
        [&](ConfigStore::Record& r) { r[keys::DB_FILE] = (dir / "sync_state.db").string(); });
    // The same agent is used, so the changed path must take effect without a restart. The failed
    // scan uploaded nothing, so all three files are still due.
    agent->widgets().btn_sync_now->click();
    ASSERT_TRUE(wait_for_button());
    EXPECT_EQ(console_messages().back(), "Varredura finalizada. Escaneados: 3 | Enviados: 3");
}

}  // namespace
}  // namespace orvanta
