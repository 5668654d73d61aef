#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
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
using testing::read_file;
using testing::write_file;
using Lines = std::vector<std::string>;

class DownloadButton : public ::testing::Test {
protected:
    DownloadButton() : server(service()) { server.start(); }

    // Static because the constructor calls it while the members are still being built. The three
    // documents are where the 3 in the summary lines and the steps in the labels come from.
    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({"ana", "segredo"});
        data.empresas = nlohmann::json::array({{{"cnpj", "11111111000111"}, {"razao_social", "Alfa"}}});
        data.generate_documents(3, {"11111111000111"});
        return data;
    }

    void start() {
        // Counters that start above zero, and differ from each other, show that a run adds to them
        // and does not mix them up.
        write_file(dir / CONFIG_FILE, R"({"contador_download_geral": 10, "contador_download_diario": 2})");
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, *platform, clock, dialog, current_build()});
        // The start-up update check ends before anything is typed, so it never meets the stand-in.
        agent->startup_update_check().wait();
        // Typed into the form, not saved: pressing the button saves them.
        type(agent->widgets().api_url_entry, server.upload_url());
        type(agent->widgets().download_folder_entry, (dir / "notas").string());
        type(agent->widgets().username_entry, "ana");
        type(agent->widgets().password_entry, "segredo");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    static void type(QLineEdit* entry, const std::string& text) {
        entry->setText(QString::fromStdString(text));
    }

    QPushButton* button() const { return agent->widgets().btn_download_now; }

    // Runs the event loop until the button is enabled again; the worker is gone by then.
    bool wait_for_button() {
        QElapsedTimer timer;
        timer.start();
        while (!button()->isEnabled() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A last turn for console lines and label changes still queued when the button came back.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return button()->isEnabled();
    }

    Lines console_messages() const {
        Lines out;
        for (const QString& line : agent->widgets().log_area->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            // The first 22 characters are the time stamp and its separator. A shorter line gives
            // an empty string, not an error.
            out.push_back(line.mid(22).toStdString());
        }
        return out;
    }

    std::string label(QLabel* l) const { return l->text().toStdString(); }

    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    NoFolderDialog dialog;
    standin::StandinServer server;
    std::unique_ptr<AgentWindow> root;
    // Declared last and so destroyed first, while the window, platform, clock and dialog it was
    // built with still exist; the service goes after the window.
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(DownloadButton, SavesTheFormRunsInTheBackgroundAndMovesTheDownloadLabels) {
    start();
    EXPECT_EQ(label(agent->widgets().lbl_dl_geral), "Total: 10");
    // The listing answers late, so the button is seen disabled while the run is under way.
    server.inject("/api/documentos", standin::Fault::delay_by(std::chrono::milliseconds(300)).only(1));
    button()->click();
    EXPECT_FALSE(button()->isEnabled());
    // Read before the loop turns again: the click itself writes the file, without waiting for the
    // worker.
    const auto saved = nlohmann::json::parse(read_file(dir / CONFIG_FILE));
    EXPECT_EQ(saved.value("download_folder", ""), (dir / "notas").string());
    EXPECT_EQ(saved.value("username", ""), "ana");
    ASSERT_TRUE(wait_for_button());

    const Lines lines = console_messages();
    const auto saved_line = std::find(lines.begin(), lines.end(), "Configuracoes salvas com sucesso.");
    ASSERT_NE(saved_line, lines.end());
    // Guards the dereference below, as the save line could be the last one in the console.
    ASSERT_NE(saved_line + 1, lines.end());
    EXPECT_EQ(*(saved_line + 1), "Download: buscando notas em " + server.base_url() + "...");
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 3 | Erros: 0");
    // 10 from the file plus 3 new documents gives 13, and 2 + 3 = 5 for the day. The upload total
    // has no value in the file and stays at 0.
    EXPECT_EQ(label(agent->widgets().lbl_dl_geral), "Total: 13");
    EXPECT_EQ(label(agent->widgets().lbl_dl_diario), "Hoje: 5");
    EXPECT_EQ(label(agent->widgets().lbl_geral), "Total: 0");
}

TEST_F(DownloadButton, ComesBackAfterARunThatStopsEarly) {
    start();
    // A refused login, then an answer the run cannot file: neither reaches the summary line.
    type(agent->widgets().password_entry, "errada");
    button()->click();
    ASSERT_TRUE(wait_for_button());
    EXPECT_EQ(
        console_messages().back(),
        "Download: erro de autenticacao: Login falhou - verifique 'Usuario do Portal'/'Senha do Portal'.");

    type(agent->widgets().password_entry, "segredo");
    // Valid JSON with status 200, but its data is a number, not a list of documents.
    server.inject("/api/documentos", standin::Fault::respond(200, R"({"data": 7})"));
    button()->click();
    ASSERT_TRUE(wait_for_button());
    // A match at position 0 means the line starts with this text; the detail in the brackets is
    // left open.
    EXPECT_EQ(console_messages().back().rfind("Download: resposta inesperada do servico (", 0), 0u);
    EXPECT_EQ(label(agent->widgets().lbl_dl_geral), "Total: 10");

    // The agent carries on: the next press downloads.
    server.clear_faults();
    button()->click();
    ASSERT_TRUE(wait_for_button());
    // All three count as new, because neither of the failed runs stored a document.
    EXPECT_EQ(console_messages().back(), "Download concluido. Baixados novos: 3 | Erros: 0");
}

}  // namespace
}  // namespace orvanta
