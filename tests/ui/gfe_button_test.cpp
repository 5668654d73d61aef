#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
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
#include "support/fake_platform.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::NoFolderDialog;
using testing::read_file;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

class GfeButton : public ::testing::Test {
protected:
    // The platform is built from a path inside dir, which works because dir is declared before it;
    // moving either member would break that.
    GfeButton() : platform(dir / "secret"), server(testing::small_service()) {}

    void SetUp() override {
        server.start();
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, platform, clock, dialog, current_build()});
        // The start-up update check ends before anything is typed, so it never meets the stand-in.
        agent->startup_update_check().wait();
        // Typed into the form and not saved yet.
        const MainWindowWidgets& w = agent->widgets();
        w.api_url_entry->setText(qs(server.upload_url()));
        w.username_entry->setText(qs(testing::kUser));
        w.password_entry->setText(qs(testing::kPassword));
        w.gfe_check->setChecked(true);
        // The blanks around the path are deliberate: the saved setting and the console lines are
        // later expected without them.
        w.gfe_pasta_entry->setText(qs(" " + folder().string() + " "));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // the start-up line lands
    }

    // The tests do not create this folder, so the first delivery finds it absent.
    fs::path folder() const { return dir / "gfe"; }

    // Presses the button, checks it is disabled at once, and runs the event loop until it is
    // enabled again. Returns the console lines the press added.
    std::vector<std::string> press() {
        const std::size_t before = console_messages().size();
        QPushButton* button = agent->widgets().btn_gfe_now;
        button->click();
        // Checked before the event loop turns, so even a very quick round cannot have enabled the
        // button again.
        EXPECT_FALSE(button->isEnabled());
        QElapsedTimer timer;
        timer.start();
        while (!button->isEnabled() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(button->isEnabled());
        const auto all = console_messages();
        // Skips the lines that were there before the click. This relies on the console growing at
        // its end: with 3 lines before and 7 after, the last 4 are returned.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    std::vector<std::string> console_messages() const {
        std::vector<std::string> out;
        for (const QString& line : agent->widgets().log_area->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            out.push_back(line.mid(22).toStdString());
        }
        return out;
    }

    nlohmann::json saved_file() const { return nlohmann::json::parse(read_file(dir / CONFIG_FILE)); }

    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    testing::FakePlatform platform;
    NoFolderDialog dialog;
    standin::StandinServer server;
    std::unique_ptr<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(GfeButton, SavesTheFormThenDeliversInTheBackground) {
    // With no settings file yet, what is read from it further down can only come from the press.
    EXPECT_FALSE(fs::exists(dir / CONFIG_FILE));

    const auto lines = press();

    const std::string pasta = folder().string();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Configuracoes salvas com sucesso.", "GFE: cte1.xml entregue em '" + pasta + "'.",
                         "GFE: CTE2.xml entregue em '" + pasta + "'.",
                         "GFE: rodada concluida. 2 de 2 CT-e entregues e confirmados."}));
    const nlohmann::json saved = saved_file();
    EXPECT_EQ(saved["gfe_ativo"], true);
    EXPECT_EQ(saved["gfe_pasta_destino"], pasta);
    EXPECT_EQ(saved["api_url"], server.upload_url());
    EXPECT_EQ(read_file(folder() / "cte1.xml"), "<cteProc>1</cteProc>");
    // Taken from the service's side, since the console lines show just what the agent reports
    // about itself.
    EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"CTE1", "CTE2"}));
}

TEST_F(GfeButton, ComesBackAfterEveryOutcome) {
    // Delivery off: only the save line, and no request.
    agent->widgets().gfe_check->setChecked(false);
    EXPECT_EQ(press(), std::vector<std::string>{"Configuracoes salvas com sucesso."});
    // The list covers requests of every kind, so with delivery off the press does not even log in.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(saved_file()["gfe_ativo"], false);

    // A round that stops early.
    agent->widgets().gfe_check->setChecked(true);
    // Blanks alone count as no folder, as the path is trimmed before it is used.
    agent->widgets().gfe_pasta_entry->setText(QStringLiteral("   "));
    EXPECT_EQ(press(), (std::vector<std::string>{"Configuracoes salvas com sucesso.",
                                                 "GFE: pasta de destino nao configurada. Pulando."}));

    // A failure that leaves the round: one critical line, and the button comes back.
    agent->widgets().gfe_pasta_entry->setText(qs(folder().string()));
    // Well-formed JSON, but an array where the round expects an object.
    server.inject("/api/gfe/pendentes", standin::Fault::respond(200, "[]"));
    EXPECT_EQ(press(), (std::vector<std::string>{
                           "Configuracoes salvas com sucesso.",
                           "Erro critico em GFE: resposta de pendentes do GFE nao e um objeto JSON"}));
    // The count runs from the start of the test: the two earlier presses never asked for pending
    // files, and the failed one asked once, without a retry.
    EXPECT_EQ(server.requests_to("/api/gfe/pendentes").size(), 1u);

    // And the button still works afterwards.
    server.clear_faults();
    // Both files are still pending, because none of the three earlier presses delivered anything;
    // hence 2 of 2.
    EXPECT_EQ(press().back(), "GFE: rodada concluida. 2 de 2 CT-e entregues e confirmados.");
}

}  // namespace
}  // namespace orvanta
