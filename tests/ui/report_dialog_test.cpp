// "Relatorio do Mes": the dialog over the sync state the scans recorded.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "builds/build_profile.h"
#include "state/sent_documents.h"
#include "state/sync_state.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"
#include "upload/folder_walk.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::settles;
using testing::write_file;

// Answers the CSV chooser with a fixed file; the folder chooser is never used here.
class CsvChooser final : public FolderDialog {
public:
    QString choose(QWidget*, const QString&) override { return {}; }
    // Returns at once instead of opening a modal dialog, so a click on the export button runs to
    // its end inside the test. The suggested name is kept for checking, and an empty answer, the
    // default, stands for a cancelled chooser.
    QString choose_csv_file(QWidget*, const QString& suggested) override {
        suggestions.push_back(suggested.toStdString());
        return answer;
    }
    QString answer;
    std::vector<std::string> suggestions;
};

// Builds a row that already carries its document's facts, so the report has no need to open the
// file at caminho.
SentDocument sent(const std::string& caminho, long long numero, const std::string& dia) {
    SentDocument d;
    d.caminho = caminho;
    // The key has 44 digits: a fixed 25-digit head, numero padded to nine digits (1001 becomes
    // 000001001) and a ten-digit tail. numero must not exceed nine digits, because the padding
    // length is unsigned and would wrap. The head stays the same whatever dia says, even for the
    // April document.
    d.facts =
        DocumentFacts{"3524031122233300018155001" + std::string(9 - std::to_string(numero).size(), '0') +
                          std::to_string(numero) + "1000000000",
                      "11222333000181",
                      "NFe",
                      "55",
                      1,
                      numero,
                      dia};
    return d;
}

class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The inner scope closes this connection before the agent is built over the same
            // database file.
            SyncState db(db_file().string());
            db.record("/w/1001.xml", 1.0, sent("/w/1001.xml", 1001, "2024-03-02"));
            db.record("/w/1004.xml", 1.0, sent("/w/1004.xml", 1004, "2024-03-20"));
            db.record("/w/2001.xml", 1.0, sent("/w/2001.xml", 2001, "2024-04-02"));
            // Sent by an earlier version: only the path's row, the file still as it was.
            write_file(
                dir / "xml" / "1002.xml",
                "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
                "Id=\"NFe35240311222333000181550010000010021000000000\"><ide><mod>55</mod><serie>1</serie>"
                "<nNF>1002</nNF><dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181"
                "</CNPJ></emit></infNFe></NFe>");
            // The file has to be written first: its modification time is read here and
            // dereferenced without a check. No facts are passed, unlike the three rows above.
            db.record((dir / "xml" / "1002.xml").string(), *modification_time(dir / "xml" / "1002.xml"));
        }
        // The address is a loopback port, so requests stay on this machine, and the last update
        // check falls on the fixed clock's own day.
        const nlohmann::ordered_json record = {{"api_url", "http://127.0.0.1:9/api/upload-xml"},
                                               {"watch_folder", (dir / "xml").string()},
                                               {"db_file", db_file().string()},
                                               {"ultima_verificacao_update", "2026-12-15 09:00:00"}};
        write_file(dir / CONFIG_FILE, record.dump());
        root = std::make_unique<AgentWindow>();
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, *platform, clock, chooser, current_build(),
                                   testing::test_agent_timeouts()});
        root->show();
        // Waits for the start-up check and then runs the pending events, so its effects on the
        // window come before the test body.
        agent->startup_update_check().wait();
        testing::process_events();
    }

    void TearDown() override {
        // The agent goes first because it was given a raw pointer to the window.
        agent.reset();
        root.reset();
    }

    fs::path db_file() const { return dir / "sync_state.db"; }

    // Needs an open dialog and a row that exists, since neither the dialog nor the cells are
    // checked for null.
    std::vector<std::string> table_row(int r) const {
        std::vector<std::string> cells;
        QTableWidget* table = agent->report_dialog()->table();
        for (int c = 0; c < table->columnCount(); ++c)
            cells.push_back(table->item(r, c)->text().toStdString());
        return cells;
    }

    // True once the month is ready: the dialog exists, its export button is enabled again and so
    // is the main window's report button. The null check comes first, so this can be polled after
    // the dialog has closed.
    bool report_shown() const {
        ReportDialog* dialog = agent->report_dialog();
        return dialog && dialog->btn_exportar()->isEnabled() && agent->widgets().btn_report->isEnabled();
    }

    // Declared first and so destroyed last, after the members that work with files inside it.
    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();  // 15/12/2026
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    CsvChooser chooser;
    std::unique_ptr<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(ReportWindow, ChoosesAMonthShowsItsNumberingAndExportsIt) {
    agent->widgets().btn_report->click();
    ReportDialog* dialog = agent->report_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // It opens on the month before the clock's, which has nothing.
    EXPECT_EQ(dialog->month().toStdString(), "2026-11");
    ASSERT_TRUE(settles([&] { return report_shown(); }));
    // An empty month still enables the export button; otherwise the wait above would time out.
    EXPECT_EQ(dialog->table()->rowCount(), 0);
    EXPECT_EQ(dialog->status()->text().toStdString(), "Nenhum documento enviado com emissao em 2026-11.");

    dialog->month_edit()->setDate(QDate(2024, 3, 1));
    // Checked before the event loop runs again. The disabled button also keeps the next wait from
    // succeeding at once on the previous month's empty table.
    EXPECT_FALSE(dialog->btn_exportar()->isEnabled()) << "nothing to export while the month is prepared";
    ASSERT_TRUE(settles([&] { return report_shown(); }));
    // Stops the test here if the row is missing, as table_row would dereference a null cell. March
    // holds 1001, 1002 and 1004, so the quantity is 3 and the gap is 1003; 2001 belongs to April.
    ASSERT_EQ(dialog->table()->rowCount(), 1);
    // The file sent by the earlier version was read once and fills its gap.
    EXPECT_EQ(table_row(0), (std::vector<std::string>{"11222333000181", "NFe", "55", "1", "3", "1001", "1004",
                                                      "1003", "0"}));
    const auto lines = [&] {
        std::vector<std::string> out;
        // Cuts the 22-character prefix from each log line, leaving the message alone to compare.
        for (const QString& l : agent->widgets().log_area->toPlainText().split('\n', Qt::SkipEmptyParts))
            out.push_back(l.mid(22).toStdString());
        return out;
    }();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Relatorio: 1 documento(s) registrados, 0 arquivo(s) sem detalhes."),
              lines.end());

    const fs::path csv = dir / "marco.csv";
    chooser.answer = QString::fromStdString(csv.string());
    dialog->btn_exportar()->click();
    // One entry shows that the chooser was asked once, and its name follows the month selected,
    // not the clock's.
    EXPECT_EQ(chooser.suggestions, std::vector<std::string>{"relatorio-2024-03.csv"});
    // The export starts with the UTF-8 byte order mark, separates fields with semicolons and ends
    // lines with CR LF.
    EXPECT_EQ(testing::read_file(csv),
              "\xEF\xBB\xBF"
              "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas\r\n"
              "11222333000181;NFe;55;1;3;1001;1004;1003;0\r\n");
    EXPECT_EQ(dialog->status()->text().toStdString(), "Exportado para " + csv.string() + ".");

    // A cancelled chooser writes nothing and leaves the status as it was.
    chooser.answer.clear();
    dialog->btn_exportar()->click();
    EXPECT_EQ(dialog->status()->text().toStdString(), "Exportado para " + csv.string() + ".");
}

// Closing the dialog while its month is prepared drops the answer; the button comes back.
TEST_F(ReportWindow, ClosedWhilePreparingLeavesTheButtonUsable) {
    agent->widgets().btn_report->click();
    ASSERT_NE(agent->report_dialog(), nullptr);
    // Closes before any events are processed, while the month is still being prepared.
    agent->report_dialog()->close();
    // The pointer becomes null only once events have run, hence the wait; the button is awaited
    // separately below.
    ASSERT_TRUE(settles([&] { return agent->report_dialog() == nullptr; }));
    EXPECT_TRUE(settles([&] { return agent->widgets().btn_report->isEnabled(); }));
    agent->widgets().btn_report->click();
    // A second dialog must reach the ready state too, so the dropped answer has not blocked later
    // reports.
    EXPECT_TRUE(settles([&] { return report_shown(); }));
}

}  // namespace
}  // namespace orvanta
