#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <chrono>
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

using standin::Fault;
using testing::NoFolderDialog;
using testing::read_file;
using testing::write_file;

const std::string kStarted = "Sistema iniciado. Defina os caminhos e clique em 'Iniciar Monitoramento'.";
// The version in this line has to match the one service() publishes and the agent's own; a new
// agent version means changing both strings.
const std::string kLatest = "Atualizacao: ja estou na versao mais recente (v1.2.0).";
const std::string kClosedPort = "http://127.0.0.1:9/api/upload-xml";

class UpdateButton : public ::testing::Test {
protected:
    // The server runs before any agent exists, because the start-up check may call it as soon as
    // start() builds one.
    UpdateButton() : server(service()) { server.start(); }

    // The service publishes the agent's own version, so a check that reaches it ends with one
    // line and no download.
    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({"ana", "segredo"});
        data.publish("1.2.0", "same executable");
        return data;
    }

    void start(const std::string& api_url) {
        const nlohmann::ordered_json record = {
            {"api_url", api_url}, {"username", "ana"}, {"password", "segredo"}};
        write_file(dir / CONFIG_FILE, record.dump());
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, *platform, clock, dialog, current_build(),
                                   testing::test_agent_timeouts()});
    }

    bool startup_check_ends() {
        // The wait blocks this thread, so console lines posted to it meanwhile appear only with
        // the processEvents call that follows. After 20 seconds without a result the method
        // returns false.
        const bool ended =
            agent->startup_update_check().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ended;
    }

    // Runs the event loop until the button is enabled again; the worker is gone by then.
    bool wait_for_button() {
        QPushButton* button = agent->widgets().btn_check_update;
        QElapsedTimer timer;
        timer.start();
        while (!button->isEnabled() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return button->isEnabled();
    }

    std::vector<std::string> console_messages() const {
        std::vector<std::string> out;
        for (const QString& line : agent->widgets().log_area->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            // The filter sees the text after the 22-character prefix, the same text the tests
            // compare.
            if (!testing::is_trap_proxy_line(line.mid(22).toStdString()))
                out.push_back(line.mid(22).toStdString());
        }
        return out;
    }

    // Parses the file afresh on each call, so a test sees what was really saved and not what the
    // form or the agent holds in memory.
    nlohmann::json on_disk() const { return nlohmann::json::parse(read_file(dir / CONFIG_FILE)); }

    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    NoFolderDialog dialog;
    standin::StandinServer server;
    std::unique_ptr<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(UpdateButton, StartupCheckRunsOnceOnItsOwnThread) {
    // The delay must be in place before start(), as the check begins there. Building the window in
    // under 2000 ms then shows that it did not wait for the answer.
    server.inject("/api/lumaro/version", Fault::delay_by(std::chrono::milliseconds(2000)));
    QElapsedTimer timer;
    timer.start();
    start(server.upload_url());
    EXPECT_LT(timer.elapsed(), 2000) << "the window does not wait for the service";
    // A zero wait only polls: timeout means the check is still running after start() has returned.
    EXPECT_EQ(agent->startup_update_check().wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_TRUE(startup_check_ends());
    EXPECT_EQ(console_messages(), (std::vector<std::string>{kStarted, kLatest}));
    // The exact time can be compared because the agent runs on the fixture's fixed clock.
    EXPECT_EQ(on_disk()["ultima_verificacao_update"], "2026-12-15 10:20:30");
    // Gives a repeated check a chance to show itself before the requests are counted.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(server.requests_to("/api/lumaro/version").size(), 1u);
}

TEST_F(UpdateButton, DisablesChecksWithTheLiveFieldsWithoutSavingAndComesBack) {
    start(kClosedPort);
    ASSERT_TRUE(startup_check_ends());
    ASSERT_EQ(console_messages().size(), 2u);
    // With position 0, rfind can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(console_messages()[1].rfind("Atualizacao: nao foi possivel verificar", 0), 0u);
    // No time stamp of a check (the start seals the fixture's clear password, so the file is
    // written whole, its keys at their defaults).
    EXPECT_EQ(on_disk().value("ultima_verificacao_update", ""), "");

    // Typed, not saved: the check reads the field as it stands.
    agent->widgets().api_url_entry->setText(QString::fromStdString(server.upload_url()));
    QPushButton* button = agent->widgets().btn_check_update;
    button->click();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(wait_for_button());

    EXPECT_EQ(console_messages().back(), kLatest);
    EXPECT_EQ(console_messages().size(), 3u);
    // The start-up check went to the closed port, so the one request seen here is the button's.
    EXPECT_EQ(server.requests_to("/api/lumaro/version").size(), 1u);
    const auto disk = on_disk();
    // The check does write the file, as the time stamp below shows, but the address typed into the
    // form must not go along with it.
    EXPECT_EQ(disk["api_url"], kClosedPort) << "the form is not saved";
    EXPECT_EQ(disk["ultima_verificacao_update"], "2026-12-15 10:20:30");
}

TEST_F(UpdateButton, AnswerOfTheWrongShapeGivesTheButtonBackWithOneCriticalLine) {
    // The answer has status 200 and is valid JSON, but an array, so it passes as a reply and fails
    // only where an object is required.
    server.inject("/api/lumaro/version", Fault::respond(200, "[]"));
    start(server.upload_url());
    ASSERT_TRUE(startup_check_ends());
    agent->widgets().btn_check_update->click();
    ASSERT_TRUE(wait_for_button());
    // Once for the start-up check, once for the button.
    const std::string critical =
        "Erro critico em verificacao de atualizacao: resposta de versao que nao e um objeto JSON";
    // Comparing the whole list also rules out extra lines, such as a second error for the same
    // check.
    EXPECT_EQ(console_messages(), (std::vector<std::string>{kStarted, critical, critical}));
    EXPECT_EQ(server.requests_to("/api/lumaro/version").size(), 2u);
}

}  // namespace
}  // namespace orvanta
