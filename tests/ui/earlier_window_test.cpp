// The earlier build's window: its one-row counters panel, its resets and its refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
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
using testing::read_file;
using testing::write_file;
using Lines = std::vector<std::string>;

// Builds the window with earlier_build(), which is what gives it the upload-only counters panel.
// start() is left to the tests, not run in SetUp(), so that one can put files and a service in
// place first.
class EarlierWindow : public ::testing::Test {
protected:
    void start() {
        // Four different counter values, so a label or reset wired to the wrong counter shows up.
        // The two download counters have no label in this window, but must survive in the file.
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(
            R"({"username": "ana", "password": "segredo", "contador_geral": 7, "contador_diario": 3,
                "contador_download_geral": 30, "contador_download_diario": 6, "contador_data": "2026-12-15"})");
        // Keeps the record of sent files inside the temp folder, so each test starts with none.
        record["db_file"] = (dir / "sync_state.db").string();
        write_file(dir / CONFIG_FILE, record.dump());
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, *platform, clock, dialog, earlier_build()});
        // The start-up update check ends (at a closed port) before the test goes on.
        agent->startup_update_check().wait();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    const MainWindowWidgets& w() const { return agent->widgets(); }
    static std::string text(const QLabel* l) { return l->text().toStdString(); }

    Lines console_messages() const {
        Lines out;
        for (const QString& line : w().log_area->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            out.push_back(line.mid(22).toStdString());
        }
        return out;
    }

    // Parsed afresh on each call, so a check sees the file as it is at that moment and not as it
    // was at start.
    nlohmann::json on_disk() const { return nlohmann::json::parse(read_file(dir / CONFIG_FILE)); }

    // Serves both the upload and the download button. Gives up after 20 seconds and returns false,
    // so a run that hangs fails the test without blocking it for good.
    bool wait_until_enabled(QPushButton* button) {
        QElapsedTimer timer;
        timer.start();
        while (!button->isEnabled() && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // Lets lines and label changes queued at the end of the run land before the caller reads
        // them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return button->isEnabled();
    }

    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    NoFolderDialog dialog;
    std::unique_ptr<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(EarlierWindow, OneRowOfUploadCountersWithItsTextsAndFonts) {
    start();
    std::vector<std::string> frames;
    // The titles come in the order of the object tree, so the comparison also pins the order in
    // which the frames are created.
    for (const QGroupBox* box : root->findChildren<QGroupBox*>())
        frames.push_back(box->title().toStdString());
    EXPECT_EQ(frames, (Lines{"Configuracoes de Sincronizacao",
                             "Integracao GFE / Protheus (entrega automatica de CT-e)", "Contadores",
                             "Logs de Operacao"}));

    EXPECT_EQ(text(w().lbl_geral), "Total Geral: 7");
    EXPECT_EQ(text(w().lbl_diario), "Contagem Diaria: 3");
    for (const QLabel* label : {w().lbl_geral, w().lbl_diario}) {
        EXPECT_EQ(label->font().pointSize(), 12);
        EXPECT_TRUE(label->font().bold());
    }
    for (const QPushButton* reset : {w().btn_reset_geral, w().btn_reset_diario}) {
        EXPECT_EQ(reset->text().toStdString(), "Zerar");
        // The search respects case, so the colour has to be written in lower case in the style
        // sheet.
        EXPECT_TRUE(reset->styleSheet().contains("#ff9800"));
        EXPECT_TRUE(reset->styleSheet().contains("color: white"));
    }
    // This build leaves the four download widgets null, so code shared by both builds has to check
    // them before use.
    EXPECT_EQ(w().lbl_dl_geral, nullptr);
    EXPECT_EQ(w().lbl_dl_diario, nullptr);
    EXPECT_EQ(w().btn_reset_dl_geral, nullptr);
    EXPECT_EQ(w().btn_reset_dl_diario, nullptr);
    // No row headings, and the panel holds nothing but its four widgets.
    const auto* panel = w().lbl_geral->parentWidget()->parentWidget();
    // The search goes down through all levels, so a label nested in a row would be counted too.
    // Two labels and two buttons make up the four widgets.
    EXPECT_EQ(panel->findChildren<QLabel*>().size(), 2);
    EXPECT_EQ(panel->findChildren<QPushButton*>().size(), 2);
}

TEST_F(EarlierWindow, EachResetZeroesItsCounterSetsItsLabelAndLogs) {
    start();
    w().btn_reset_geral->click();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(text(w().lbl_geral), "Total Geral: 0");
    EXPECT_EQ(text(w().lbl_diario), "Contagem Diaria: 3");
    EXPECT_EQ(console_messages().back(), "Contador geral zerado.");
    // The reset reaches the file by itself, with no press of a save button, and leaves the other
    // counter at 3.
    EXPECT_EQ(on_disk()["contador_geral"], 0);
    EXPECT_EQ(on_disk()["contador_diario"], 3);

    w().btn_reset_diario->click();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(text(w().lbl_diario), "Contagem Diaria: 0");
    EXPECT_EQ(console_messages().back(), "Contador diario zerado.");
    // The current build's download counters ride along untouched.
    EXPECT_EQ(on_disk()["contador_download_geral"], 30);
    EXPECT_EQ(on_disk()["contador_download_diario"], 6);
}

TEST_F(EarlierWindow, UploadsRefreshThePanelAndDownloadsCountNothing) {
    standin::StandinData data;
    data.accounts.push_back({"ana", "segredo"});
    data.generate_documents(2, {"11111111000111"});
    standin::StandinServer server(std::move(data));
    server.start();
    // Written before start() and before the watch folder is typed in, so the one file is waiting
    // when the sync button is pressed.
    write_file(
        dir / "xml" / "n.xml",
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide><dhEmi>2024-03-05T10:00:00"
        "-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>");
    start();
    // Typed after start(), whose update check has ended by then, so the service sees no request
    // from it.
    w().api_url_entry->setText(QString::fromStdString(server.upload_url()));
    w().watch_folder_entry->setText(QString::fromStdString((dir / "xml").string()));
    w().download_folder_entry->setText(QString::fromStdString((dir / "notas").string()));

    w().btn_sync_now->click();
    ASSERT_TRUE(wait_until_enabled(w().btn_sync_now));
    // One file sent: 7 + 1 = 8 in total and 3 + 1 = 4 for the day.
    EXPECT_EQ(text(w().lbl_geral), "Total Geral: 8");
    EXPECT_EQ(text(w().lbl_diario), "Contagem Diaria: 4");

    w().btn_download_now->click();
    ASSERT_TRUE(wait_until_enabled(w().btn_download_now));
    // This build's summary says "Baixados", where the current build says "Baixados novos".
    EXPECT_EQ(console_messages().back(), "Download concluido. Baixados: 2 | Erros: 0");
    // The two downloads leave the total at 8, and the stored download counters keep the 30 and 6
    // they had at the start.
    EXPECT_EQ(text(w().lbl_geral), "Total Geral: 8");
    EXPECT_EQ(on_disk()["contador_download_geral"], 30);
    EXPECT_EQ(on_disk()["contador_download_diario"], 6);
    // Both buttons are enabled again, so no run is using the service any more.
    server.stop();
}

}  // namespace
}  // namespace orvanta
