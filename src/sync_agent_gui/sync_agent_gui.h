#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "agent/agent_core.h"
#include "agent/agent_runtime.h"
#include "agent/agent_timeouts.h"
#include "config/config_store.h"
#include "core/agent_events.h"
#include "ui/close_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_ui_poster.h"
#include "ui/report_dialog.h"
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

// The agent the user sees: the window over one AgentCore and the AgentRuntime that runs it, and
// what belongs to the window (building it, the buttons, resets, folder choosers, closing). It
// hears the runtime as its AgentEvents and acts on them on the UI thread only: what comes from
// a worker is posted there.
class SyncAgentGUI final : public AgentEvents {
public:
    SyncAgentGUI(AgentWindow* root, AgentSetup setup);
    ~SyncAgentGUI() override;

    SyncAgentGUI(const SyncAgentGUI&) = delete;
    SyncAgentGUI& operator=(const SyncAgentGUI&) = delete;

    // Configuration and log
    void load_config();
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
    // Another start asked this agent to end (--close-running, as an installer does before it
    // replaces the program): "Sair", once a folder chooser the user has open is closed.
    void quit_on_request();

    // Button actions
    void sync_once_threaded();
    void gfe_once_threaded();
    void check_update_now_threaded();
    void download_notas_threaded();
    // "Relatorio do Mes": opens the report dialog (or brings it forward).
    void show_month_report();

    // AgentEvents
    void counters_changed() override;
    void operation_started(Operation operation) override;
    void operation_ended(Operation operation, const OperationResult& result) override;
    void monitoring_changed(bool on) override;
    void report_progress(std::size_t done, std::size_t total) override;
    void shutdown_requested() override;

    // Destroys the main window; the event loop then returns and the process ends.
    void close_window();

    const MainWindowWidgets& widgets() const { return widgets_; }
    AgentCore& core() { return core_; }
    AgentRuntime& runtime() { return runtime_; }
    ConfigStore& config() { return core_.config; }
    Settings& settings() { return core_.settings; }
    AgentContext& context() { return core_.context; }
    AgentWindow* root() const { return root_; }
    CloseDialog* close_dialog() const { return close_dialog_; }
    ReportDialog* report_dialog() const { return report_dialog_; }
    TrayIcon* tray_icon() const { return tray_icon_; }
    // Ready once the update check started with the agent has ended.
    const std::shared_future<void>& startup_update_check() const { return startup_check_; }

private:
    void on_ui_thread(std::function<void()> fn);
    void set_button_busy(Operation operation, bool busy);
    void reset_counter(Counter which, const char* message);
    void browse_into(QLineEdit* entry, const QString& start);
    static QString counter_text(const char* prefix, long long value);
    QPushButton* button(Operation which) const;
    void show_monitoring(bool on);
    bool button_usable(Operation which) const;
    void destroy_close_dialog();
    void ask_for_report(const QString& mes);
    void report_ended(const std::shared_ptr<const MonthReport>& report);
    QString export_report_csv(const MonthReport& report);

    AgentWindow* root_;
    Platform& platform_;
    FolderDialog& folder_dialog_;

    QObject* post_target_;  // child of root: posted work dies with the window
    QMetaObject::Connection window_gone_;
    QtUiPoster poster_;
    // Cleared on the UI thread as the window goes; workers read it to decide whether to post.
    std::atomic<bool> window_alive_{true};
    AgentCore core_;
    AgentRuntime runtime_;  // after the core: stopped and gone before it
    MainWindowWidgets widgets_;

    // UI thread only.
    bool monitoring_locks_ = false;     // the locked widgets are disabled
    std::set<Operation> busy_buttons_;  // one-shot actions whose run has not ended
    QPointer<CloseDialog> close_dialog_;
    QPointer<ReportDialog> report_dialog_;
    const bool has_tray_;
    QPointer<TrayIcon> tray_icon_;
    std::shared_future<void> startup_check_;
};

}  // namespace orvanta
