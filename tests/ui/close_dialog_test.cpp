/*
 * Ends or keeps a real agent window in the ways a user or another process can: the dialog that a
 * close request opens, the Sair button and a quit request. The fixture's start() builds the window
 * and the agent, so whatever they are built from (timeouts, folder chooser) has to be set before
 * it. The tests act on the GUI thread, then run the event loop until the effects land. Windows and
 * dialogs are deleted late, so their end is watched through QPointers that turn null.
 */
#include "ui/close_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "standin_server.h"
#include "ui/agent_fixture.h"

namespace orvanta {
namespace {

using testing::AgentWindowTest;
using testing::process_events;
using testing::settles;

// Samples one pixel near the left edge at half height, where the fill shows and the caption does
// not reach.
QColor background(QPushButton* button) {
    const QImage image = button->grab().toImage();
    return image.pixelColor(4, image.height() / 2);
}

class CloseDialogTest : public AgentWindowTest {
protected:
    // A close request on the main window, as its close box or Alt+F4 would send.
    CloseDialog* request_close() {
        root->close();
        process_events();
        return agent->close_dialog();
    }

    // The deletion needs turns of the event loop, which settles() gives, deferred deletes
    // included; the QPointer then turns null. The agent must have dropped its own pointer too.
    bool dialog_gone(QPointer<CloseDialog> dialog) {
        return settles([&] { return dialog.isNull(); }) && agent->close_dialog() == nullptr;
    }
};

TEST_F(CloseDialogTest, CloseRequestOpensTheDialogOverTheMainWindowAsDesigned) {
    start();
    root->move(100, 50);
    process_events();
    // The dialog's position is checked further down against this one, so a desktop that places the
    // window elsewhere stops the test here.
    ASSERT_EQ(root->pos(), QPoint(100, 50));
    const auto lines_before = console_messages();

    CloseDialog* dialog = request_close();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(root->isVisible()) << "the main window is not touched";
    EXPECT_EQ(console_messages(), lines_before);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Orvanta");
    EXPECT_EQ(dialog->pos(), QPoint(250, 250));
    EXPECT_EQ(dialog->size(), QSize(400, 200));
    EXPECT_EQ(dialog->minimumSize(), QSize(400, 200));
    EXPECT_EQ(dialog->maximumSize(), QSize(400, 200));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->parentWidget(), root.data());
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);

    // The order follows the object tree, so the question has to be created before the note. Button
    // captions are no QLabels and do not count.
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QLabel* question = labels[0];
    QLabel* note = labels[1];
    EXPECT_EQ(question->text().toStdString(), "O que deseja fazer?");
    EXPECT_EQ(question->font().pointSize(), 14);
    EXPECT_TRUE(question->font().bold());
    EXPECT_EQ(note->text().toStdString(), "O monitoramento continua em segundo plano.");
    EXPECT_EQ(note->font().pointSize(), 9);
    EXPECT_FALSE(note->font().bold());
    EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor("gray"));
    // Stacked from the top with their free space: 20 above the question, 20 + 10 between it
    // and the buttons, 10 + 10 between the buttons and the note; each centred.
    EXPECT_EQ(question->y(), 20);
    QPushButton* fechar = dialog->btn_fechar();
    QWidget* row = fechar->parentWidget();
    EXPECT_EQ(row->y(), question->y() + question->height() + 30);
    EXPECT_EQ(note->y(), row->y() + row->height() + 20);
    for (QWidget* widget : {static_cast<QWidget*>(question), row, static_cast<QWidget*>(note)}) {
        // The dialog is 400 wide, so its middle is 200. The tolerance covers odd widths: a widget
        // 101 wide at x = 150 has its middle at 200.5.
        EXPECT_NEAR(widget->x() + widget->width() / 2.0, 200, 1.0);
    }

    struct Expected {
        QPushButton* button;
        const char* text;
        const char* background;
        QColor text_colour;
        bool bold;
    };
    // Listed from left to right, because the loop measures each button against the one before it.
    const Expected expected[] = {{dialog->btn_fechar(), "Fechar", "#F44336", Qt::white, true},
                                 {dialog->btn_cancelar(), "Cancelar", "#e0e0e0", Qt::black, false},
                                 {dialog->btn_minimizar(), "Minimizar", "#FF9800", Qt::white, true}};
    int previous_right = -1;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(e.button->text().toStdString(), e.text);
        EXPECT_EQ(background(e.button), QColor(e.background));
        EXPECT_EQ(e.button->palette().color(QPalette::ButtonText), e.text_colour);
        EXPECT_EQ(e.button->font().pointSize(), 10);
        EXPECT_EQ(e.button->font().bold(), e.bold);
        // 14 characters of the font's average width, plus the button's padding and border.
        EXPECT_EQ(e.button->width(), QFontMetrics(e.button->font()).horizontalAdvance('0') * 14 + 18);
        // Left to right, with 5 pixels on each side of every button.
        if (previous_right >= 0) {
            EXPECT_EQ(e.button->x(), previous_right + 10);
        }
        // The first pixel past the button, so the next one starts 5 + 5 = 10 further on.
        previous_right = e.button->x() + e.button->width();
    }

    // A second request while it is open brings the same dialog forward.
    EXPECT_EQ(request_close(), dialog);
    // Equal pointers alone would not show a second dialog created behind the first.
    EXPECT_EQ(root->findChildren<CloseDialog*>().size(), 1);
}

// Both ways out run on the same window, so the second pass also shows that a new dialog opens
// after the first was dismissed. The first scan has ended by then, which keeps the console still
// enough to compare.
TEST_F(CloseDialogTest, CancelarAndTheDialogsOwnCloseBoxLeaveEverythingAsItWas) {
    start();
    start_monitoring_and_scan();
    for (bool close_box : {false, true}) {
        SCOPED_TRACE(close_box ? "close box" : "Cancelar");
        const auto lines_before = console_messages();
        QPointer<CloseDialog> dialog = request_close();
        ASSERT_FALSE(dialog.isNull());
        if (close_box)
            dialog->close();
        else
            dialog->btn_cancelar()->click();
        EXPECT_TRUE(dialog_gone(dialog));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(root.isNull());
        EXPECT_TRUE(root->isVisible());
        EXPECT_FALSE(root->isMinimized());
        EXPECT_TRUE(agent->runtime().monitoring_on()) << "monitoring goes on";
        EXPECT_EQ(w().btn_toggle_loop->text().toStdString(), "Parar Monitoramento");
        EXPECT_EQ(console_messages(), lines_before);
    }
}

TEST_F(CloseDialogTest, MinimizarWithoutTrayMinimizesToTheTaskbarSilentlyAndMonitoringGoesOn) {
    start();
    start_monitoring_and_scan();
    const auto lines_before = console_messages();
    QPointer<CloseDialog> dialog = request_close();
    dialog->btn_minimizar()->click();
    EXPECT_TRUE(dialog_gone(dialog));
    EXPECT_TRUE(root->isMinimized());
    EXPECT_EQ(agent->tray_icon(), nullptr);
    EXPECT_TRUE(agent->runtime().monitoring_on());
    // One more turn of the loop, so that a line posted late would still show up in the comparison.
    process_events();
    EXPECT_EQ(console_messages(), lines_before);
}

TEST_F(CloseDialogTest, FecharWhileMonitoringIsInTheMiddleOfAScanEndsAtOnce) {
    // The service holds the scan's upload for as long as the test lasts, and the agent would
    // wait a minute for it: the agent must end without waiting for that thread.
    standin::StandinData data;
    data.accounts.push_back({"ana", "segredo"});
    standin::StandinServer server(std::move(data));
    server.start();
    server.inject("/api/upload-xml", standin::Fault::delay_by(std::chrono::minutes(2)));
    testing::write_file(
        dir / "xml" / "n1.xml",
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide><dhEmi>2024-03-05T10:00:00"
        "-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>");
    // Set before start(), which hands the timeouts to the agent. The service's two minutes outlast
    // this one, and both far outlast the five seconds window_destroyed() allows.
    timeouts.upload.wait = std::chrono::minutes(1);
    start();
    w().api_url_entry->setText(QString::fromStdString(server.upload_url()));
    w().username_entry->setText(QStringLiteral("ana"));
    w().password_entry->setText(QStringLiteral("segredo"));
    w().btn_toggle_loop->click();
    const std::string analysing = "Analisando: n1.xml...";
    ASSERT_TRUE(settles([&] {
        const auto lines = console_messages();
        return std::find(lines.begin(), lines.end(), analysing) != lines.end();
    })) << "the scan is under way";
    // The console line tells that the file is being looked at; the request tells that its upload
    // has reached the service and is now held. The close must come after both.
    ASSERT_TRUE(settles([&] { return server.requests_to("/api/upload-xml").size() == 1; }));

    QPointer<CloseDialog> dialog = request_close();
    dialog->btn_fechar()->click();
    // Read before the event loop turns again: monitoring is off by the time the click returns,
    // while the window still needs the loop to go.
    EXPECT_FALSE(agent->runtime().monitoring_on());
    EXPECT_TRUE(window_destroyed());
    // The held upload ends with the service, and the thread with it.
    server.stop();
}

TEST_F(CloseDialogTest, SairEndsTheAgentWithoutAQuestionWhetherMonitoringRunsOrNot) {
    for (bool monitoring : {false, true}) {
        SCOPED_TRACE(monitoring ? "monitoring" : "idle");
        start();
        if (monitoring) start_monitoring_and_scan();
        w().btn_sair->click();
        EXPECT_EQ(agent->close_dialog(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(agent->runtime().monitoring_on());
        EXPECT_TRUE(window_destroyed());
        // Ends this pass so that start() can build a fresh agent and window. The framework calls
        // it again after the last pass, when the agent and the QPointer are both null and there is
        // nothing left to delete.
        TearDown();
    }
}

// What --close-running asks of a running window (through its one-instance channel).
TEST_F(CloseDialogTest, AQuitRequestEndsTheAgentAsSairDoesEvenWithTheCloseDialogOpen) {
    start();
    start_monitoring_and_scan();
    QPointer<CloseDialog> dialog = request_close();
    ASSERT_FALSE(dialog.isNull());

    agent->quit_on_request();
    EXPECT_FALSE(agent->runtime().monitoring_on());
    EXPECT_TRUE(window_destroyed());
    // The dialog is a child of the main window, so it is gone at the latest when the window is,
    // and needs no wait of its own.
    EXPECT_TRUE(dialog.isNull());
}

// The system's folder chooser runs an event loop of its own over the window, as this one does.
class ChooserLeftOpen final : public FolderDialog {
public:
    // Must be set before choose() runs, since calling an empty std::function throws.
    std::function<void()> while_open;
    QPointer<QWidget> window;
    bool window_there_after = false;

    QString choose(QWidget* parent, const QString&) override {
        QPointer<QDialog> chooser = new QDialog(parent);
        // The timer fires once exec() turns the loop, so the callback runs with the chooser open.
        // With the chooser as its context, the call is dropped if the chooser dies first.
        QTimer::singleShot(0, chooser, [this] { while_open(); });
        const int answer = chooser->exec();
        // Taken as soon as the nested loop ends, before control goes back to the window's click
        // handler.
        window_there_after = !window.isNull();
        // If the parent went first it took the chooser along; the QPointer is then null and the
        // delete does nothing.
        delete chooser.data();
        return answer == QDialog::Accepted ? QStringLiteral("/escolhida") : QString();
    }
};

TEST_F(CloseDialogTest, AQuitRequestWhileAFolderChooserIsOpenClosesTheChooserFirst) {
    ChooserLeftOpen open_chooser;
    // start() picks the chooser when it builds the agent, so this comes first; the window pointer
    // can be filled in only afterwards.
    chooser = &open_chooser;
    start();
    open_chooser.window = root.data();
    const std::string watch = agent->settings().watch_folder_var.get();
    open_chooser.while_open = [this] { agent->quit_on_request(); };

    w().btn_browse_watch->click();  // returns once the chooser has closed

    EXPECT_TRUE(open_chooser.window_there_after) << "the window went while the chooser was open";
    // Reads a widget of the window, so it has to stand before window_destroyed(), which runs the
    // loop that deletes it.
    EXPECT_EQ(w().watch_folder_entry->text().toStdString(), watch) << "nothing was chosen";
    EXPECT_TRUE(window_destroyed());
    EXPECT_FALSE(agent->runtime().monitoring_on());
}

}  // namespace
}  // namespace orvanta
