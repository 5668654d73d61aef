// Monitoring mode as the window shows it: the toggle button, the widgets it locks, and the
// action buttons whose state depends on both their own run and the lock.
#include <QPushButton>
#include <QWidget>

#include "sync_agent_gui/sync_agent_gui.h"

namespace orvanta {

namespace {

bool locked_while_monitoring(ActionButton which) {
    return which == ActionButton::SyncNow || which == ActionButton::GfeNow ||
           which == ActionButton::DownloadNow;
}

}  // namespace

bool SyncAgentGUI::button_usable(ActionButton which) const {
    // A one-shot action that was running when monitoring started keeps its button locked until
    // monitoring stops, and one still running when monitoring stops keeps it until it ends.
    return busy_buttons_.count(which) == 0 && !(monitoring_locks_ && locked_while_monitoring(which));
}

void SyncAgentGUI::toggle_loop() {
    if (core_.is_running)
        stop_monitoring();
    else
        start_monitoring();
}

void SyncAgentGUI::start_monitoring() {
    core_.is_running = true;
    widgets_.btn_toggle_loop->setText(QStringLiteral("Parar Monitoramento"));
    widgets_.btn_toggle_loop->setStyleSheet(button_style_sheet("#F44336", "white"));
    monitoring_locks_ = true;
    for (QWidget* widget : monitoring_locked_widgets(widgets_)) widget->setEnabled(false);
    save_config();
    _check_daily_reset();
    core_.monitoring.start();
    log("Monitoramento automatico em segundo plano iniciado.");
}

void SyncAgentGUI::stop_monitoring() {
    // The monitoring thread is not waited for: it sees the flag at its next test and ends.
    core_.is_running = false;
    widgets_.btn_toggle_loop->setText(QStringLiteral("Iniciar Monitoramento"));
    widgets_.btn_toggle_loop->setStyleSheet(button_style_sheet("#2196F3", "white"));
    monitoring_locks_ = false;
    for (QWidget* widget : monitoring_locked_widgets(widgets_)) {
        bool usable = true;
        for (ActionButton which : {ActionButton::SyncNow, ActionButton::GfeNow, ActionButton::DownloadNow}) {
            if (widget == button(which)) usable = button_usable(which);
        }
        widget->setEnabled(usable);
    }
    log("Monitoramento interrompido.");
}

}  // namespace orvanta
