#pragma once

#include <QObject>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "builds/variant.h"
#include "config/config_store.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "log/log.h"
#include "ui/main_window.h"
#include "ui/qt_ui_poster.h"
#include "upload/folder_sync.h"

class QWidget;

namespace orvanta {

class Clock;
class FolderDialog;
class Platform;

inline constexpr const char* AGENT_VERSION = ORVANTA_AGENT_VERSION;

// What the agent is built from. The entry point passes the real ones; tests pass a temp
// configuration path, a fixed clock and a scripted folder dialog.
struct AgentSetup {
    std::filesystem::path config_file = CONFIG_FILE;
    Platform& platform;
    const Clock& clock;
    FolderDialog& folder_dialog;
    Variant variant = Variant::Current;
};

// The agent: owns the window, the configuration, the live settings, the log and the run state,
// and carries the operations that belong to the window. Subsystems get an AgentContext.
class SyncAgentGUI final : public CounterDisplay {
public:
    SyncAgentGUI(QWidget* root, AgentSetup setup);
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
    void update_counter_labels() override { _update_counter_labels(); }
    void reset_geral();
    void reset_diario();
    void reset_dl_geral();
    void reset_dl_diario();

    // Folder synchronisation
    SyncState init_db() { return folder_sync_.init_db(); }
    bool do_sync() { return folder_sync_.do_sync(); }
    bool upload_file(const std::string& file_path) { return folder_sync_.upload_file(file_path); }
    void sync_once_threaded();

    const MainWindowWidgets& widgets() const { return widgets_; }
    ConfigStore& config() { return config_; }
    Settings& settings() { return settings_; }
    AgentContext& context() { return context_; }
    QWidget* root() const { return root_; }

    std::atomic<bool> is_running{false};

private:
    void reset_counter(const char* key, const char* message);
    void browse_into(QLineEdit* entry, const QString& start);
    QString counter_text(const char* prefix, const char* key) const;

    QWidget* root_;
    Platform& platform_;
    const Clock& clock_;
    FolderDialog& folder_dialog_;

    ConfigStore config_;
    Settings settings_;
    QObject* post_target_;  // child of root: posted work dies with the window
    QMetaObject::Connection window_gone_;
    QtUiPoster poster_;
    Log log_;
    AgentContext context_;
    FolderSync folder_sync_;
    MainWindowWidgets widgets_;
};

}  // namespace orvanta
