/*
 * Checks what starting and stopping the monitoring does to the window, the settings and the
 * console, and how the background loop spaces its cycles. MonitoringWindow divides the widgets
 * into those that are locked meanwhile and those that stay usable, and EnabledChanges records the
 * order in which they change. SteppedMonitoringWindow puts in a clock whose pauses end only when
 * the test allows it, so the loop can be followed step by step without waiting real seconds.
 * Console lines are read after the event loop has run, as they arrive through it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ui/agent_fixture.h"

namespace orvanta {
namespace {

using testing::AgentWindowTest;
using testing::process_events;
using testing::settles;

// Notes every change of a watched widget's enabled state, in the order they happen.
class EnabledChanges final : public QObject {
public:
    explicit EnabledChanges(const std::vector<QWidget*>& widgets) {
        for (QWidget* widget : widgets) widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds because the constructor installs the filter on widgets only.
        if (event->type() == QEvent::EnabledChange) changed.push_back(static_cast<QWidget*>(watched));
        // False lets the event go on to the widget, which still has to react to it.
        return false;
    }
    std::vector<QWidget*> changed;
};

// The background a coloured button is drawn with, sampled between its border and its text.
QColor background(QPushButton* button) {
    const QImage image = button->grab().toImage();
    return image.pixelColor(4, image.height() / 2);
}

class MonitoringWindow : public AgentWindowTest {
protected:
    // The order is part of the check: the tests compare this list with the recorded changes, both
    // when locking and when unlocking.
    std::vector<QWidget*> locked() const {
        return {w().btn_sync_now,     w().btn_gfe_now,        w().btn_download_now,
                w().api_url_entry,    w().watch_folder_entry, w().download_folder_entry,
                w().btn_browse_watch, w().btn_browse_dl,      w().interval_entry,
                w().username_entry,   w().password_entry,     w().gfe_pasta_entry,
                w().btn_browse_gfe,   w().gfe_check};
    }
    // These stay enabled throughout. The monitoring button has to be among them, since it is also
    // the way to stop.
    std::vector<QWidget*> usable() const {
        return {w().gfe_usuario_rede_entry,
                w().gfe_senha_rede_entry,
                w().btn_save,
                w().btn_check_update,
                w().btn_sair,
                w().btn_reset_geral,
                w().btn_reset_diario,
                w().btn_reset_dl_geral,
                w().btn_reset_dl_diario,
                w().btn_toggle_loop};
    }
    // Gives the position of the first match, or -1 when the line is absent, so callers must rule
    // out -1 before comparing positions.
    long index_of(const std::vector<std::string>& lines, const std::string& line) const {
        auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
    }
};

TEST_F(MonitoringWindow, StartSavesLocksInOrderAndRunsTheFirstCycleAtOnceStopRestores) {
    start();
    std::vector<QWidget*> watched = locked();
    // The usable widgets are watched as well, so that even a brief change to one of them would
    // show up in the record.
    for (QWidget* widget : usable()) watched.push_back(widget);
    EnabledChanges changes(watched);
    w().interval_entry->setText(" 3600 ");  // typed, not saved: starting saves it

    w().btn_toggle_loop->click();
    EXPECT_TRUE(agent->runtime().monitoring_on());
    EXPECT_EQ(w().btn_toggle_loop->text().toStdString(), "Parar Monitoramento");
    EXPECT_EQ(background(w().btn_toggle_loop), QColor("#F44336"));
    EXPECT_EQ(changes.changed, locked()) << "the fourteen, in order, and nothing else";
    for (QWidget* widget : locked()) EXPECT_FALSE(widget->isEnabled()) << widget->metaObject()->className();
    for (QWidget* widget : usable()) EXPECT_TRUE(widget->isEnabled()) << widget->metaObject()->className();
    EXPECT_EQ(agent->config().text("interval_seconds"), "3600");

    ASSERT_TRUE(settles([&] {
        return index_of(console_messages(), "Varredura finalizada. Escaneados: 0 | Enviados: 0") >= 0;
    })) << "the first cycle begins as monitoring starts";
    const auto lines = console_messages();
    const long saved = index_of(lines, "Configuracoes salvas com sucesso.");
    const long started = index_of(lines, "Monitoramento automatico em segundo plano iniciado.");
    // Without this check a missing save line would count as -1, and the comparison below would
    // pass for the wrong reason.
    ASSERT_GE(saved, 0);
    EXPECT_GT(started, saved);

    // Forgets the locking, so that the comparison after the stop sees only the unlocking.
    changes.changed.clear();
    w().btn_toggle_loop->click();
    EXPECT_FALSE(agent->runtime().monitoring_on());
    EXPECT_EQ(w().btn_toggle_loop->text().toStdString(), "Iniciar Monitoramento");
    EXPECT_EQ(background(w().btn_toggle_loop), QColor("#2196F3"));
    EXPECT_EQ(changes.changed, locked());
    for (QWidget* widget : watched) EXPECT_TRUE(widget->isEnabled()) << widget->metaObject()->className();
    process_events();
    EXPECT_EQ(console_messages().back(), "Monitoramento interrompido.");
}

TEST_F(MonitoringWindow, StartingAppliesTheDailyResetToTheCountersPanel) {
    start();
    // Sets yesterday's date in the record of an agent that is already running, as if midnight had
    // passed since it started. The click must then clear the daily counts 7 and 4 and leave the
    // total at 9.
    agent->config().with_record([](ConfigStore::Record& r) {
        r["contador_data"] = "2026-12-14";
        r["contador_geral"] = 9;
        r["contador_diario"] = 7;
        r["contador_download_diario"] = 4;
    });
    w().btn_toggle_loop->click();
    EXPECT_EQ(w().lbl_geral->text().toStdString(), "Total: 9");
    EXPECT_EQ(w().lbl_diario->text().toStdString(), "Hoje: 0");
    EXPECT_EQ(w().lbl_dl_diario->text().toStdString(), "Hoje: 0");
    EXPECT_EQ(agent->config().text("contador_data"), "2026-12-15");
}

TEST_F(MonitoringWindow, RunningOneShotButtonsStayLockedUntilMonitoringStopsAndUntilTheyEnd) {
    start();
    // "Sincronizar Agora" is running when monitoring starts, and ends while it is on.
    agent->operation_started(Operation::Upload);
    w().btn_toggle_loop->click();
    agent->operation_ended(Operation::Upload, {});
    EXPECT_FALSE(w().btn_sync_now->isEnabled());
    // The update check is not locked by monitoring: it comes back as soon as it ends.
    agent->operation_started(Operation::UpdateCheck);
    agent->operation_ended(Operation::UpdateCheck, {});
    EXPECT_TRUE(w().btn_check_update->isEnabled());

    // The CT-e action is still running when monitoring stops: its button waits for it.
    agent->operation_started(Operation::GfeDelivery);
    w().btn_toggle_loop->click();
    EXPECT_TRUE(w().btn_sync_now->isEnabled());
    EXPECT_FALSE(w().btn_gfe_now->isEnabled());
    EXPECT_TRUE(w().btn_download_now->isEnabled());
    agent->operation_ended(Operation::GfeDelivery, {});
    EXPECT_TRUE(w().btn_gfe_now->isEnabled());
}

// A fixed "now" whose pauses pass one step at a time, when the test lets them.
class SteppedClock final : public Clock {
public:
    explicit SteppedClock(const FixedClock& time) : time_(time) {}
    ~SteppedClock() override { open(); }

    std::chrono::system_clock::time_point now() const override { return time_.now(); }
    std::tm local_now() const override { return time_.local_now(); }
    // The requested length is ignored. The step is counted before it blocks, so a test that sees
    // the count rise knows the loop has entered a pause.
    void sleep_for(std::chrono::milliseconds) const override {
        std::unique_lock lock(mutex_);
        ++steps_begun_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return allowed_ > 0; });
        // Each pause uses up one permit. Permits given ahead of time are kept, so allow(3) lets
        // three steps through even if they begin later.
        --allowed_;
    }

    int steps_begun() const {
        std::lock_guard lock(mutex_);
        return steps_begun_;
    }
    void allow(int steps) {
        std::lock_guard lock(mutex_);
        allowed_ += steps;
        changed_.notify_all();
    }
    // 1 << 20 is about a million permits, in practice an end to all blocking, and small enough
    // that opening the clock twice cannot overflow the int.
    void open() { allow(1 << 20); }

private:
    FixedClock time_;
    // Mutable because the clock's methods are const, yet a pause has to lock the mutex and change
    // the counts.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int steps_begun_ = 0;
    mutable int allowed_ = 0;
};

class SteppedMonitoringWindow : public MonitoringWindow {
protected:
    // Set in the constructor, so the clock is in place before a test calls start().
    SteppedMonitoringWindow() { pause_clock = &stepped; }
    void TearDown() override {
        stepped.open();  // a loop still pausing must be able to see its end
        MonitoringWindow::TearDown();
    }
    // As a member of the derived fixture it is destroyed before the base's members, so no loop may
    // still be pausing on it once TearDown() is over.
    SteppedClock stepped{time};
};

TEST_F(SteppedMonitoringWindow, CyclesRepeatAtTheIntervalAndAStopIsSeenWithinOneStepOfThePause) {
    start();
    w().interval_entry->setText("3");
    const std::string scanned = "Varredura finalizada. Escaneados: 0 | Enviados: 0";
    auto scans = [&] {
        const auto lines = console_messages();
        return std::count(lines.begin(), lines.end(), scanned);
    };
    w().btn_toggle_loop->click();
    // A cycle, its pause of three steps, and the next cycle.
    ASSERT_TRUE(settles([&] { return scans() == 1 && stepped.steps_begun() == 1; }));
    stepped.allow(3);
    // The three permits finish the three-step pause, the second cycle runs, and its pause begins
    // with step 1 + 3 = 4, which blocks again.
    ASSERT_TRUE(settles([&] { return scans() == 2 && stepped.steps_begun() == 4; }));

    // Stopped in the first step of the second pause: that step ends, and no other begins.
    w().btn_toggle_loop->click();
    process_events();
    stepped.allow(1);
    // Here the condition must not come true, so the full second is waited out. A fifth step or a
    // third scan would mean the loop had missed the stop.
    EXPECT_FALSE(settles([&] { return stepped.steps_begun() > 4 || scans() > 2; }, 1000))
        << "the loop went on after the stop";
}

}  // namespace
}  // namespace orvanta
