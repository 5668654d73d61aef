// Closing the window, the tray icon and the ways out. Every way out stops the runtime and
// destroys the main window; the process then ends within the stop's bound.
//
// Qt's tray icon lives on the UI thread and needs no thread or event loop of its own, so there
// is no tray thread: the menu's actions run on the UI thread. They still behave as work from
// another thread would: they touch no widget directly, and showing or destroying the window is
// posted, which also lets the menu's own signal return before anything goes away.
#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"

namespace orvanta {

void SyncAgentGUI::on_closing() {
    // The main window is left as it is; the dialog asks what closing means.
    if (close_dialog_) {
        close_dialog_->raise();
        close_dialog_->activateWindow();
        return;
    }
    close_dialog_ = new CloseDialog(
        root_, {[this] { acao_fechar(); }, [this] { acao_cancelar(); }, [this] { acao_minimizar(); }});
    close_dialog_->show();
}

void SyncAgentGUI::destroy_close_dialog() {
    CloseDialog* dialog = close_dialog_;
    if (!dialog) return;
    close_dialog_ = nullptr;
    dialog->hide();         // gives the input back at once
    dialog->deleteLater();  // we are inside one of its own signals
}

void SyncAgentGUI::acao_fechar() {
    destroy_close_dialog();
    close_window();  // stops the runtime and destroys the main window
}

void SyncAgentGUI::acao_cancelar() {
    destroy_close_dialog();
}

void SyncAgentGUI::acao_minimizar() {
    destroy_close_dialog();
    _minimize_to_tray();
}

void SyncAgentGUI::_minimize_to_tray() {
    if (!has_tray_) {
        root_->showMinimized();
        return;
    }
    root_->hide();
    _create_tray_icon();
    // Without an icon nothing could bring a hidden window back: leave it on the taskbar.
    if (!tray_icon_) root_->showMinimized();
    log("Minimizado para a bandeja do sistema.");
}

void SyncAgentGUI::_create_tray_icon() {
    if (!has_tray_ || tray_icon_) return;
    try {
        tray_icon_ = new TrayIcon(root_, {[this] { _tray_restore(); }, [this] { _tray_quit(); }});
    } catch (...) {
        tray_icon_ = nullptr;
    }
}

void SyncAgentGUI::_destroy_tray_icon() {
    TrayIcon* icon = tray_icon_;
    if (!icon) return;
    tray_icon_ = nullptr;
    icon->stop();
    icon->deleteLater();  // possibly called from one of the icon's own signals
}

void SyncAgentGUI::_tray_restore() {
    _destroy_tray_icon();
    poster_.post([this] { _show_window(); });
}

void SyncAgentGUI::_show_window() {
    root_->setWindowState(root_->windowState() & ~Qt::WindowMinimized);
    root_->show();
    root_->raise();
    root_->activateWindow();
    log("Aplicativo restaurado.");
}

void SyncAgentGUI::_tray_quit() {
    _destroy_tray_icon();
    // The agent stops now; the window goes once the icon's own signal has returned.
    runtime_.request_stop();
    poster_.post([this] { close_window(); });
}

void SyncAgentGUI::confirm_sair() {
    // No question is asked.
    _destroy_tray_icon();
    close_window();
}

void SyncAgentGUI::quit_on_request() {
    // A folder chooser runs an event loop of its own over the window, and the window must not go
    // from under it: the chooser is closed as by its "Cancelar", and the quit comes back once
    // that loop has returned. The close dialog opens no loop and goes with the window.
    QWidget* modal = QApplication::activeModalWidget();
    if ((modal && modal != close_dialog_) || QThread::currentThread()->loopLevel() > 1) {
        if (modal && modal != close_dialog_) modal->close();
        constexpr int kRetryMs = 100;
        QTimer::singleShot(kRetryMs, root_, [this] { quit_on_request(); });
        return;
    }
    confirm_sair();
}

}  // namespace orvanta
