#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <string_view>

#include "config/config_store.h"
#include "core/agent_core.h"
#include "core/window_port.h"
#include "ui/close_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_ui_poster.h"
#include "ui/tray.h"

class QLineEdit;
class QObject;
class QPushButton;

namespace orvanta {

class AgentWindow;
class Clock;
class FolderDialog;
class Platform;
struct BuildProfile;

// What the agent is built from. The entry point passes the real ones; tests pass a temp
// configuration path, a fixed clock, a scripted folder dialog and short waits.
struct AgentSetup {
    std::filesystem::path config_file = CONFIG_FILE;
    Platform& platform;
    const Clock& clock;
    FolderDialog& folder_dialog;
    const BuildProfile& profile;
    AgentTimeouts timeouts{};
    // Whether "Minimizar" may hide the window behind a tray icon; decided once by the entry
    // point from the build option and the system's tray.
    bool has_tray = false;
};

// The agent the user sees: the window and one AgentCore, and the operations that belong to the
// window (building it, the button actions, resets, folder choosers, closing). It is the core's
// WindowPort: workers come back to the window only through posted calls to it.
class SyncAgentGUI final : public WindowPort {
public:
    SyncAgentGUI(AgentWindow* root, AgentSetup setup);
    ~SyncAgentGUI() override;

    SyncAgentGUI(const SyncAgentGUI&) = delete;
    SyncAgentGUI& operator=(const SyncAgentGUI&) = delete;

    // Configuration and log
    void load_config();
    void _check_daily_reset();
    void _save_config_file();
    void save_config();
    void log(std::string_view message);
    void _insert_log(const std::string& text);

    // Window
    void create_widgets();
    void browse_watch_folder();
    void browse_download_folder();
    void browse_gfe_folder();
    void _update_counter_labels();
    void reset_geral();
    void reset_diario();
    void reset_dl_geral();
    void reset_dl_diario();

    // Monitoring mode
    void toggle_loop();

    // Closing, tray and exit
    void on_closing();
    void acao_fechar();
    void acao_cancelar();
    void acao_minimizar();
    void _minimize_to_tray();
    void _create_tray_icon();
    void _destroy_tray_icon();
    void _tray_restore();
    void _tray_quit();
    void _show_window();
    void confirm_sair();

    // Button actions
    void sync_once_threaded();
    void gfe_once_threaded();
    void check_update_now_threaded();
    void download_notas_threaded();

    // WindowPort
    void update_counter_labels() override { _update_counter_labels(); }
    void set_button_enabled(ActionButton button, bool enabled) override;
    void close_window() override;

    const MainWindowWidgets& widgets() const { return widgets_; }
    AgentCore& core() { return core_; }
    ConfigStore& config() { return core_.config; }
    Settings& settings() { return core_.settings; }
    AgentContext& context() { return core_.context; }
    AgentWindow* root() const { return root_; }
    CloseDialog* close_dialog() const { return close_dialog_; }
    TrayIcon* tray_icon() const { return tray_icon_; }
    // Ready once the update check started with the agent has ended.
    const std::shared_future<void>& startup_update_check() const { return startup_check_; }

private:
    void start_update_check();
    void reset_counter(Counter which, const char* message);
    void browse_into(QLineEdit* entry, const QString& start);
    QString counter_text(const char* prefix, Counter which) const;
    QPushButton* button(ActionButton which) const;
    void start_monitoring();
    void stop_monitoring();
    bool button_usable(ActionButton which) const;
    void destroy_close_dialog();

    AgentWindow* root_;
    Platform& platform_;
    FolderDialog& folder_dialog_;

    QObject* post_target_;  // child of root: posted work dies with the window
    QMetaObject::Connection window_gone_;
    QtUiPoster poster_;
    AgentCore core_;
    MainWindowWidgets widgets_;

    // UI thread only.
    bool monitoring_locks_ = false;        // the locked widgets are disabled
    std::set<ActionButton> busy_buttons_;  // one-shot actions whose worker has not given back
    QPointer<CloseDialog> close_dialog_;
    const bool has_tray_;
    QPointer<TrayIcon> tray_icon_;
    std::shared_future<void> startup_check_;
};

}  // namespace orvanta
