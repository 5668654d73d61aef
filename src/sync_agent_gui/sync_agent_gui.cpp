#include "sync_agent_gui/sync_agent_gui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QWidget>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "ui/folder_dialog.h"

namespace orvanta {

namespace {

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SyncAgentGUI::SyncAgentGUI(QWidget* root, AgentSetup setup)
    : root_(root),
      platform_(setup.platform),
      clock_(setup.clock),
      folder_dialog_(setup.folder_dialog),
      config_(setup.config_file, setup.clock, setup.platform),
      post_target_(new QObject(root)),
      poster_(post_target_),
      log_(setup.clock, poster_),
      context_{config_,    settings_,      log_,        poster_,      *this,
               is_running, setup.platform, setup.clock, setup.variant},
      folder_sync_(context_) {
    // Once the window is being destroyed, workers' posts are dropped rather than queued for
    // widgets that no longer exist (the target emits this before it goes).
    window_gone_ = QObject::connect(post_target_, &QObject::destroyed, [this] { poster_.shutdown(); });
    root_->setWindowTitle(
        QStringLiteral("Orvanta - Agente de Sincronizacao (v%1)").arg(QLatin1String(AGENT_VERSION)));
    root_->resize(700, 600);
    root_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    is_running = false;
    load_config();
    create_widgets();
    // The close handler and the start-up update check join here as those features land.
}

SyncAgentGUI::~SyncAgentGUI() {
    // Workers may still post; from now on their posts are dropped instead of reaching widgets
    // that are being torn down.
    QObject::disconnect(window_gone_);
    poster_.shutdown();
    log_.set_sink({});
}

void SyncAgentGUI::load_config() {
    config_.load_config();
}

void SyncAgentGUI::_check_daily_reset() {
    if (config_.check_daily_reset() && widgets_.lbl_geral) _update_counter_labels();
}

void SyncAgentGUI::_save_config_file() {
    config_.save_config_file();
}

void SyncAgentGUI::save_config() {
    config_.with_record([this](ConfigStore::Record& record) {
        record["api_url"] = trimmed(settings_.api_url_var.get());
        record["watch_folder"] = trimmed(settings_.watch_folder_var.get());
        record["download_folder"] = trimmed(settings_.download_folder_var.get());
        record["interval_seconds"] = trimmed(settings_.interval_var.get());
        record["username"] = trimmed(settings_.username_var.get());
        record["password"] = trimmed(settings_.password_var.get());
        record["gfe_ativo"] = settings_.gfe_ativo_var.get();
        record["gfe_pasta_destino"] = trimmed(settings_.gfe_pasta_var.get());
        record["gfe_usuario_rede"] = trimmed(settings_.gfe_usuario_rede_var.get());
        record["gfe_senha_rede"] = settings_.gfe_senha_rede_var.get();
        config_.save_config_file();
    });
    log("Configuracoes salvas com sucesso.");
}

void SyncAgentGUI::log(std::string_view message) {
    log_.log(message);
}

void SyncAgentGUI::_insert_log(const std::string& text) {
    QPlainTextEdit* console = widgets_.log_area;
    if (!console) return;
    // The console is read-only for the user only; the program appends at the end and keeps the
    // newest line in view.
    QTextCursor cursor(console->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(qs(text));
    console->verticalScrollBar()->setValue(console->verticalScrollBar()->maximum());
}

void SyncAgentGUI::create_widgets() {
    settings_.load_from(config_.snapshot());
    widgets_ = build_main_window(
        root_, settings_,
        {counter_text("Total", "contador_geral"), counter_text("Hoje", "contador_diario"),
         counter_text("Total", "contador_download_geral"), counter_text("Hoje", "contador_download_diario")});
    const MainWindowWidgets& w = widgets_;
    QObject::connect(w.btn_browse_watch, &QPushButton::clicked, root_, [this] { browse_watch_folder(); });
    QObject::connect(w.btn_browse_dl, &QPushButton::clicked, root_, [this] { browse_download_folder(); });
    QObject::connect(w.btn_browse_gfe, &QPushButton::clicked, root_, [this] { browse_gfe_folder(); });
    QObject::connect(w.btn_reset_geral, &QPushButton::clicked, root_, [this] { reset_geral(); });
    QObject::connect(w.btn_reset_diario, &QPushButton::clicked, root_, [this] { reset_diario(); });
    QObject::connect(w.btn_reset_dl_geral, &QPushButton::clicked, root_, [this] { reset_dl_geral(); });
    QObject::connect(w.btn_reset_dl_diario, &QPushButton::clicked, root_, [this] { reset_dl_diario(); });
    QObject::connect(w.btn_save, &QPushButton::clicked, root_, [this] { save_config(); });
    QObject::connect(w.btn_sync_now, &QPushButton::clicked, root_, [this] { sync_once_threaded(); });
    // The remaining action buttons are connected by the features that own their actions.

    log_.set_sink([this](const std::string& line) { _insert_log(line); });
    log("Sistema iniciado. Defina os caminhos e clique em 'Iniciar Monitoramento'.");
}

void SyncAgentGUI::browse_into(QLineEdit* entry, const QString& start) {
    const QString chosen = folder_dialog_.choose(root_, start);
    if (chosen.isEmpty()) return;
    // Setting the entry's text also updates its settings cell.
    entry->setText(qs(platform_.normalise_chosen_folder(chosen.toStdString())));
}

void SyncAgentGUI::browse_watch_folder() {
    browse_into(widgets_.watch_folder_entry, qs(settings_.watch_folder_var.get()));
}

void SyncAgentGUI::browse_download_folder() {
    browse_into(widgets_.download_folder_entry, qs(settings_.download_folder_var.get()));
}

void SyncAgentGUI::browse_gfe_folder() {
    // An empty GFE folder starts the dialog at the watch folder; spaces alone count as a text.
    std::string start = settings_.gfe_pasta_var.get();
    if (start.empty()) start = settings_.watch_folder_var.get();
    browse_into(widgets_.gfe_pasta_entry, qs(start));
}

QString SyncAgentGUI::counter_text(const char* prefix, const char* key) const {
    return QStringLiteral("%1: %2").arg(QLatin1String(prefix)).arg(config_.counter(key));
}

void SyncAgentGUI::_update_counter_labels() {
    QString geral, diario, dl_geral, dl_diario;
    {
        std::lock_guard lock(config_.config_lock);
        geral = counter_text("Total", "contador_geral");
        diario = counter_text("Hoje", "contador_diario");
        dl_geral = counter_text("Total", "contador_download_geral");
        dl_diario = counter_text("Hoje", "contador_download_diario");
    }
    widgets_.lbl_geral->setText(geral);
    widgets_.lbl_diario->setText(diario);
    widgets_.lbl_dl_geral->setText(dl_geral);
    widgets_.lbl_dl_diario->setText(dl_diario);
}

void SyncAgentGUI::reset_counter(const char* key, const char* message) {
    config_.reset_counter(key);
    _update_counter_labels();
    log(message);
}

void SyncAgentGUI::sync_once_threaded() {
    QPushButton* button = widgets_.btn_sync_now;
    button->setEnabled(false);
    auto reenable = [button] { button->setEnabled(true); };
    try {
        std::thread([this, reenable] {
            // Whatever the scan does, the button comes back: the guard posts it on the way out.
            struct Reenable {
                UiPoster& ui;
                std::function<void()> fn;
                ~Reenable() {
                    try {
                        ui.post(fn);
                    } catch (...) {
                    }
                }
            } guard{poster_, reenable};
            try {
                folder_sync_.do_sync();
            } catch (...) {
                // A failure the scan did not expect (the database) ends this worker quietly;
                // the monitoring loop is the one that reports such failures.
            }
        }).detach();
    } catch (...) {
        reenable();  // no thread could be started: nothing ran, so nothing to wait for
    }
}

void SyncAgentGUI::reset_geral() {
    reset_counter("contador_geral", "Contador de upload geral zerado.");
}
void SyncAgentGUI::reset_diario() {
    reset_counter("contador_diario", "Contador de upload diario zerado.");
}
void SyncAgentGUI::reset_dl_geral() {
    reset_counter("contador_download_geral", "Contador de download geral zerado.");
}
void SyncAgentGUI::reset_dl_diario() {
    reset_counter("contador_download_diario", "Contador de download diario zerado.");
}

}  // namespace orvanta
