// The window's size: how it opens, how small it can be made, and what gives way when it is
// small (the form scrolls, the buttons and a few console lines stay).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include "builds/build_profile.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/control_row.h"
#include "ui/folder_dialog.h"

namespace orvanta {
namespace {

// Runs the event loop until the condition holds, for at most 3 seconds. The condition is tested
// first, so one that already holds returns without processing any event. It is called many times,
// and once more for the result, so it must have no side effects.
template <typename Predicate>
bool settles(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

class NoDialog final : public FolderDialog {
public:
    // Returns an empty path at once, so no modal dialog can hold up a test.
    QString choose(QWidget*, const QString&) override { return {}; }
};

class WindowSize : public ::testing::Test {
protected:
    void start(int font_points = 0) {
        // The update check the agent starts with goes nowhere but a closed local port.
        testing::write_file(dir / CONFIG_FILE, R"({"api_url": "http://127.0.0.1:9/api/upload-xml"})");
        root = std::make_unique<AgentWindow>();
        // The font is set before the agent is built on the window, so whatever is measured during
        // building already uses it. Zero leaves the default font.
        if (font_points > 0) {
            QFont font = root->font();
            font.setPointSize(font_points);
            root->setFont(font);
        }
        agent = std::make_unique<SyncAgentGUI>(
            root.get(), AgentSetup{dir / CONFIG_FILE, *platform, clock, dialog, current_build(),
                                   testing::test_agent_timeouts()});
    }

    // Shows the window at `size` and waits until the layout has settled there (the button row
    // wraps or unwraps through posted layout passes).
    void show_at(QSize size) {
        root->resize(size);
        root->show();
        // The size alone is not enough: the row's height depends on its width, so the layout has
        // settled only when the row has the height its current width calls for.
        const ControlRow* row = w().control_row;
        ASSERT_TRUE(settles([&] {
            return root->size() == size && row->height() == row->height_at(row->width());
        })) << root->width()
            << "x" << root->height();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    const MainWindowWidgets& w() const { return agent->widgets(); }

    int console_lines() const {
        // Integer division drops a partly visible line: a viewport of 50 pixels with a line
        // spacing of 16 counts as 3 lines.
        return w().log_area->viewport()->height() / QFontMetrics(w().log_area->font()).lineSpacing();
    }

    // Where a widget is, in the window's coordinates.
    QRect in_window(const QWidget* widget) const {
        // mapTo needs the window to be an ancestor of the widget.
        return QRect(widget->mapTo(root.get(), QPoint(0, 0)), widget->size());
    }

    // Every action button lies wholly inside the window.
    void expect_buttons_inside() const {
        for (QPushButton* b : {w().btn_save, w().btn_sync_now, w().btn_gfe_now, w().btn_download_now,
                               w().btn_report, w().btn_toggle_loop, w().btn_sair, w().btn_check_update})
            EXPECT_TRUE(root->rect().contains(in_window(b))) << b->text().toStdString();
    }

    testing::TempDir dir;
    FixedClock clock = testing::make_fixed_clock();
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    NoDialog dialog;
    std::unique_ptr<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

TEST_F(WindowSize, OpensShowingTheWholeFormYetItsMinimumIsSmall) {
    start();
    // The size is only computed here; show_at() below applies it.
    const QSize opening = opening_window_size(root.get(), w());
    EXPECT_GE(opening.width(), 700);
    EXPECT_GE(opening.height(), 600);
    show_at(opening);

    const QScrollArea* area = w().form_area;
    // A scroll bar whose maximum is 0 has nothing to scroll, so the content fits in that
    // direction.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "the opening size shows the whole form";
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(console_lines(), 3);
    expect_buttons_inside();

    // minimumSize is the limit set on the window and minimumSizeHint is what its layout asks for.
    // Both are checked, because a small limit alone could hide a layout that needs more room.
    EXPECT_LE(root->minimumSize().width(), 700);
    EXPECT_LE(root->minimumSize().height(), 600);
    EXPECT_LE(root->minimumSizeHint().width(), 700);
    EXPECT_LE(root->minimumSizeHint().height(), 600);
}

TEST_F(WindowSize, LargeFontsOpenNoLargerThanTheScreen) {
    start(/*font_points=*/30);
    const QSize room = root->screen()->availableGeometry().size();
    const QSize opening = opening_window_size(root.get(), w());
    // Without this precondition the test would prove nothing, since a form that fits never needs
    // its opening size cut down.
    ASSERT_GT(w().form_area->widget()->sizeHint().height(), room.height())
        << "the fonts must outgrow the screen";
    EXPECT_LT(opening.height(), room.height());
    EXPECT_LE(opening.width(), room.width());
    // Together with the check against the screen this puts the height between 600 and the
    // available height, so the test needs a screen with more than 600 pixels available.
    EXPECT_GE(opening.height(), 600);

    show_at(opening);
    EXPECT_GT(w().form_area->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(console_lines(), 3);
    expect_buttons_inside();
}

TEST_F(WindowSize, At700By600TheFormScrollsAndTheConsoleKeepsItsLines) {
    start();
    show_at(QSize(700, 600));
    // A fatal assertion inside show_at() ends only that helper and the test goes on, so the size
    // is checked again here.
    EXPECT_EQ(root->size(), QSize(700, 600));
    EXPECT_GE(console_lines(), 3);
    expect_buttons_inside();
    // The form keeps its rows at their natural height; the area scrolls what does not fit.
    for (QLineEdit* entry : root->findChildren<QLineEdit*>())
        EXPECT_GE(entry->height(), entry->sizeHint().height()) << entry->text().toStdString();
}

TEST_F(WindowSize, ASmallWindowScrollsTheFormInsteadOfSqueezingIt) {
    start();
    show_at(QSize(720, 700));
    // Measured in a larger window first, as the yardstick for the console's height at the minimum
    // size.
    const int roomy_console = w().log_area->height();
    show_at(root->minimumSize());
    ASSERT_LE(root->height(), 600);
    ASSERT_LE(root->width(), 700);

    QScrollArea* area = w().form_area;
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the form does not fit and scrolls";
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GE(console_lines(), 3);
    EXPECT_LE(w().log_area->height(), roomy_console) << "the console gave up its spare height first";
    expect_buttons_inside();

    // The three frames keep their natural height, one below the other.
    const QList<QGroupBox*> frames = area->widget()->findChildren<QGroupBox*>();
    // The checks below take the list order as top to bottom. The search also covers nested
    // widgets, so a frame added anywhere in the form changes this count.
    ASSERT_EQ(frames.size(), 3);
    for (QGroupBox* frame : frames)
        EXPECT_GE(frame->height(), frame->minimumSizeHint().height()) << frame->title().toStdString();
    // Measured against the form itself and not the viewport, so the result does not depend on how
    // far the area is scrolled.
    auto top_in_form = [&](QWidget* widget) { return widget->mapTo(area->widget(), QPoint(0, 0)).y(); };
    EXPECT_GE(top_in_form(frames[1]), top_in_form(frames[0]) + frames[0]->height());
    EXPECT_GE(top_in_form(frames[2]), top_in_form(frames[1]) + frames[1]->height());

    // Scrolled to its end, the form shows the bottom of its last frame.
    bar->setValue(bar->maximum());
    // The point lies one pixel below the frame's last row, so a frame ending flush with a
    // 300-pixel viewport gives 300, which the upper bound still accepts.
    const int last_bottom = frames[2]->mapTo(area->viewport(), QPoint(0, frames[2]->height())).y();
    EXPECT_GT(last_bottom, 0);
    EXPECT_LE(last_bottom, area->viewport()->height());
    EXPECT_GE(area->viewport()->height(), 3 * w().api_url_entry->height()) << "a few rows of the form stay";
}

TEST_F(WindowSize, AFieldReachedByKeyboardScrollsIntoView) {
    start();
    show_at(QSize(700, 600));
    show_at(root->minimumSize());
    root->activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus check below
    // depends on this wait.
    ASSERT_TRUE(settles([&] { return QApplication::activeWindow() == root.get(); }));
    QScrollArea* area = w().form_area;
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    // Starts from the top, so that any scrolling comes from the focus change.
    area->verticalScrollBar()->setValue(0);

    QLineEdit* low = w().gfe_senha_rede_entry;
    low->setFocus(Qt::TabFocusReason);
    // setFocus on a visible field of the active window takes effect at once, so this normally
    // returns without running events, and the scrolling must already be done when the position is
    // read.
    ASSERT_TRUE(settles([&] { return low->hasFocus(); }));
    // Taken relative to the viewport, so it reflects the scroll position. The whole field has to
    // be in view, not just its top edge.
    const QRect where(low->mapTo(area->viewport(), QPoint(0, 0)), low->size());
    EXPECT_TRUE(area->viewport()->rect().contains(where));
}

}  // namespace
}  // namespace orvanta
