// Monitoring mode as the window shows it: the toggle button, the widgets it locks, and the
// action buttons whose state depends on both their own run and the lock.
#include <QPushButton>
#include <QWidget>

#include "sync_agent_gui/sync_agent_gui.h"

namespace orvanta {

namespace {

bool locked_while_monitoring(Operation which) {
    return which == Operation::Upload || which == Operation::GfeDelivery || which == Operation::Download;
}

}  // namespace

bool SyncAgentGUI::button_usable(Operation which) const {
    // A one-shot action that was running when monitoring started keeps its button locked until
    // monitoring stops, and one still running when monitoring stops keeps it until it ends.
    return busy_buttons_.count(which) == 0 && !(monitoring_locks_ && locked_while_monitoring(which));
}

void SyncAgentGUI::toggle_loop() {
    if (runtime_.monitoring_on()) {
        runtime_.stop_monitoring();
    } else {
        // Monitoring works with what the form shows, saved.
        save_config();
        runtime_.start_monitoring();
    }
}

void SyncAgentGUI::show_monitoring(bool on) {
    monitoring_locks_ = on;
    if (on) {
        widgets_.btn_toggle_loop->setText(QStringLiteral("Parar Monitoramento"));
        widgets_.btn_toggle_loop->setStyleSheet(button_style_sheet("#F44336", "white"));
        for (QWidget* widget : monitoring_locked_widgets(widgets_)) widget->setEnabled(false);
        return;
    }
    widgets_.btn_toggle_loop->setText(QStringLiteral("Iniciar Monitoramento"));
    widgets_.btn_toggle_loop->setStyleSheet(button_style_sheet("#2196F3", "white"));
    for (QWidget* widget : monitoring_locked_widgets(widgets_)) {
        bool usable = true;
        for (Operation which : {Operation::Upload, Operation::GfeDelivery, Operation::Download}) {
            if (widget == button(which)) usable = button_usable(which);
        }
        widget->setEnabled(usable);
    }
}

}  // namespace orvanta
