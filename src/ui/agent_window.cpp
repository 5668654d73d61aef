/*
 * Diverts close requests to the installed handler, and falls back to Qt's default handling without
 * one.
 */
#include "ui/agent_window.h"

#include <QCloseEvent>

namespace orvanta {

void AgentWindow::closeEvent(QCloseEvent* event) {
    if (!close_handler_) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    close_handler_();
}

}  // namespace orvanta
