#include "sync_agent_gui/sync_agent_gui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QWidget>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "builds/build_profile.h"
#include "config/config_keys.h"
#include "core/button_action.h"
#include "platform/platform.h"
#include "text/trim.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"
#include "update/version.h"

namespace orvanta {

namespace {

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One counter label of the panel: the widget, its text before the number, the counter it shows.
struct CounterLabel {
    QLabel* MainWindowWidgets::*label;
    const char* prefix;
    Counter counter;
};

constexpr CounterLabel kBothDirections[] = {
    {&MainWindowWidgets::lbl_geral, "Total", Counter::Geral},
    {&MainWindowWidgets::lbl_diario, "Hoje", Counter::Diario},
    {&MainWindowWidgets::lbl_dl_geral, "Total", Counter::DownloadGeral},
    {&MainWindowWidgets::lbl_dl_diario, "Hoje", Counter::DownloadDiario},
};

constexpr CounterLabel kUploadOnly[] = {
    {&MainWindowWidgets::lbl_geral, "Total Geral", Counter::Geral},
    {&MainWindowWidgets::lbl_diario, "Contagem Diaria", Counter::Diario},
};

std::span<const CounterLabel> counter_labels(CountersPanel panel) {
    if (panel == CountersPanel::UploadOnly) return kUploadOnly;
    return kBothDirections;
}

const CounterLabel* counter_label_for(CountersPanel panel, Counter which) {
    for (const CounterLabel& c : counter_labels(panel)) {
        if (c.counter == which) return &c;
    }
    return nullptr;
}

}  // namespace

SyncAgentGUI::SyncAgentGUI(AgentWindow* root, AgentSetup setup)
    : root_(root),
      platform_(setup.platform),
      folder_dialog_(setup.folder_dialog),
      post_target_(new QObject(root)),
      poster_(post_target_),
      core_(AgentCoreSetup{std::move(setup.config_file), setup.platform, setup.clock, poster_, *this,
                           setup.profile, setup.timeouts}),
      has_tray_(setup.has_tray) {
    // Once the window is being destroyed, workers' posts are dropped rather than queued for
    // widgets that no longer exist (the target emits this before it goes).
    window_gone_ = QObject::connect(post_target_, &QObject::destroyed, [this] { poster_.shutdown(); });
    root_->setWindowTitle(
        QStringLiteral("Orvanta - Agente de Sincronizacao (v%1)").arg(QLatin1String(AGENT_VERSION)));
    root_->resize(700, 600);
    root_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    core_.is_running = false;
    load_config();
    create_widgets();
    root_->set_close_handler([this] { on_closing(); });
    start_update_check();
}

void SyncAgentGUI::start_update_check() {
    // One check on a thread of its own, so a slow service never holds the window up. Its result
    // and any failure that escapes it are dropped: the check logs what the user needs to know.
    std::promise<void> done;
    startup_check_ = done.get_future().share();
    Updater* updater = &core_.updater;
    try {
        std::thread([updater, done = std::move(done)]() mutable {
            try {
                updater->check_for_update();
            } catch (...) {
            }
            done.set_value();
        }).detach();
    } catch (...) {
        // No thread could be started: the agent runs on, and the next check will come. The
        // promise went with the unstarted work, which leaves the future ready.
    }
}

SyncAgentGUI::~SyncAgentGUI() {
    // Workers may still post; from now on their posts are dropped instead of reaching widgets
    // that are being torn down.
    QObject::disconnect(window_gone_);
    poster_.shutdown();
    core_.log.set_sink({});
    // The start-up check works on the core this object owns. (The agent's own exit never gets
    // here: the process ends without tearing the agent down.)
    if (startup_check_.valid()) startup_check_.wait();
}

void SyncAgentGUI::load_config() {
    core_.config.load_config();
    for (const std::string& line : core_.config.unreadable_password_lines()) core_.log.log(line);
}

void SyncAgentGUI::_check_daily_reset() {
    if (core_.config.check_daily_reset() && widgets_.lbl_geral) _update_counter_labels();
}

void SyncAgentGUI::_save_config_file() {
    core_.config.save_config_file();
}

void SyncAgentGUI::save_config() {
    core_.config.with_record([this](ConfigStore::Record& record) {
        record[keys::API_URL] = trim(core_.settings.api_url_var.get());
        record[keys::WATCH_FOLDER] = trim(core_.settings.watch_folder_var.get());
        record[keys::DOWNLOAD_FOLDER] = trim(core_.settings.download_folder_var.get());
        record[keys::INTERVAL_SECONDS] = trim(core_.settings.interval_var.get());
        record[keys::USERNAME] = trim(core_.settings.username_var.get());
        record[keys::PASSWORD] = trim(core_.settings.password_var.get());
        record[keys::GFE_ATIVO] = core_.settings.gfe_ativo_var.get();
        record[keys::GFE_PASTA_DESTINO] = trim(core_.settings.gfe_pasta_var.get());
        record[keys::GFE_USUARIO_REDE] = trim(core_.settings.gfe_usuario_rede_var.get());
        record[keys::GFE_SENHA_REDE] = core_.settings.gfe_senha_rede_var.get();
        core_.config.save_config_file();
    });
    log("Configuracoes salvas com sucesso.");
}

void SyncAgentGUI::log(std::string_view message) {
    core_.log.log(message);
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
    core_.settings.load_from(core_.config.snapshot());
    const CountersPanel panel = core_.context.profile.counters_panel;
    QString texts[4];
    std::size_t n = 0;
    for (const CounterLabel& c : counter_labels(panel)) texts[n++] = counter_text(c.prefix, c.counter);
    widgets_ = build_main_window(root_, core_.settings, panel, {texts[0], texts[1], texts[2], texts[3]});
    const MainWindowWidgets& w = widgets_;
    QObject::connect(w.btn_browse_watch, &QPushButton::clicked, root_, [this] { browse_watch_folder(); });
    QObject::connect(w.btn_browse_dl, &QPushButton::clicked, root_, [this] { browse_download_folder(); });
    QObject::connect(w.btn_browse_gfe, &QPushButton::clicked, root_, [this] { browse_gfe_folder(); });
    QObject::connect(w.btn_reset_geral, &QPushButton::clicked, root_, [this] { reset_geral(); });
    QObject::connect(w.btn_reset_diario, &QPushButton::clicked, root_, [this] { reset_diario(); });
    if (w.btn_reset_dl_geral)
        QObject::connect(w.btn_reset_dl_geral, &QPushButton::clicked, root_, [this] { reset_dl_geral(); });
    if (w.btn_reset_dl_diario)
        QObject::connect(w.btn_reset_dl_diario, &QPushButton::clicked, root_, [this] { reset_dl_diario(); });
    QObject::connect(w.btn_save, &QPushButton::clicked, root_, [this] { save_config(); });
    QObject::connect(w.btn_sync_now, &QPushButton::clicked, root_, [this] { sync_once_threaded(); });
    QObject::connect(w.btn_gfe_now, &QPushButton::clicked, root_, [this] { gfe_once_threaded(); });
    QObject::connect(w.btn_check_update, &QPushButton::clicked, root_,
                     [this] { check_update_now_threaded(); });
    QObject::connect(w.btn_toggle_loop, &QPushButton::clicked, root_, [this] { toggle_loop(); });
    QObject::connect(w.btn_sair, &QPushButton::clicked, root_, [this] { confirm_sair(); });
    QObject::connect(w.btn_download_now, &QPushButton::clicked, root_, [this] { download_notas_threaded(); });
    // The remaining action buttons are connected by the features that own their actions.

    core_.log.set_sink([this](const std::string& line) { _insert_log(line); });
    log("Sistema iniciado. Defina os caminhos e clique em 'Iniciar Monitoramento'.");
}

void SyncAgentGUI::browse_into(QLineEdit* entry, const QString& start) {
    const QString chosen = folder_dialog_.choose(root_, start);
    if (chosen.isEmpty()) return;
    // Setting the entry's text also updates its settings cell.
    entry->setText(qs(platform_.normalise_chosen_folder(chosen.toStdString())));
}

void SyncAgentGUI::browse_watch_folder() {
    browse_into(widgets_.watch_folder_entry, qs(core_.settings.watch_folder_var.get()));
}

void SyncAgentGUI::browse_download_folder() {
    browse_into(widgets_.download_folder_entry, qs(core_.settings.download_folder_var.get()));
}

void SyncAgentGUI::browse_gfe_folder() {
    // An empty GFE folder starts the dialog at the watch folder; spaces alone count as a text.
    std::string start = core_.settings.gfe_pasta_var.get();
    if (start.empty()) start = core_.settings.watch_folder_var.get();
    browse_into(widgets_.gfe_pasta_entry, qs(start));
}

QString SyncAgentGUI::counter_text(const char* prefix, Counter which) const {
    return QStringLiteral("%1: %2").arg(QLatin1String(prefix)).arg(core_.config.counter(which));
}

void SyncAgentGUI::_update_counter_labels() {
    const auto labels = counter_labels(core_.context.profile.counters_panel);
    std::vector<QString> texts;
    {
        std::lock_guard lock(core_.config.config_lock);
        for (const CounterLabel& c : labels) texts.push_back(counter_text(c.prefix, c.counter));
    }
    for (std::size_t i = 0; i < labels.size(); ++i) (widgets_.*labels[i].label)->setText(texts[i]);
}

void SyncAgentGUI::reset_counter(Counter which, const char* message) {
    const CountersPanel panel = core_.context.profile.counters_panel;
    const CounterLabel* own = counter_label_for(panel, which);
    if (!own) return;  // a counter this build's panel does not show has no reset
    core_.config.reset_counter(which);
    if (panel == CountersPanel::UploadOnly) {
        // The one-row panel sets only the label of the counter it zeroed.
        (widgets_.*own->label)->setText(QStringLiteral("%1: 0").arg(QLatin1String(own->prefix)));
    } else {
        _update_counter_labels();
    }
    log(message);
}

QPushButton* SyncAgentGUI::button(ActionButton which) const {
    switch (which) {
        case ActionButton::SyncNow:
            return widgets_.btn_sync_now;
        case ActionButton::GfeNow:
            return widgets_.btn_gfe_now;
        case ActionButton::DownloadNow:
            return widgets_.btn_download_now;
        case ActionButton::CheckUpdate:
            return widgets_.btn_check_update;
    }
    return nullptr;
}

void SyncAgentGUI::set_button_enabled(ActionButton which, bool enabled) {
    // Disabling marks the button's action as running; enabling marks it done. Whether the
    // button is usable also depends on monitoring's lock.
    if (enabled)
        busy_buttons_.erase(which);
    else
        busy_buttons_.insert(which);
    if (QPushButton* b = button(which)) b->setEnabled(button_usable(which));
}

void SyncAgentGUI::close_window() {
    core_.is_running = false;
    // Deleted once control is back in the event loop: this call may itself be running inside
    // an event delivered to one of the window's children.
    root_->deleteLater();
}

void SyncAgentGUI::sync_once_threaded() {
    FolderSync* folder_sync = &core_.folder_sync;
    run_button_action(poster_, *this, ActionButton::SyncNow, [folder_sync] { folder_sync->do_sync(); });
}

void SyncAgentGUI::gfe_once_threaded() {
    // The round reads the live fields anyway; saving first keeps what it ran with on disk.
    save_config();
    GfeDelivery* gfe = &core_.gfe;
    run_button_action(poster_, *this, ActionButton::GfeNow, [gfe] { gfe->do_gfe_sync(); });
}

void SyncAgentGUI::check_update_now_threaded() {
    // The form is not saved: the check reads the live fields.
    Updater* updater = &core_.updater;
    run_button_action(poster_, *this, ActionButton::CheckUpdate, [updater] { updater->check_for_update(); });
}

void SyncAgentGUI::download_notas_threaded() {
    // The run reads the live fields; saving first makes what it uses the saved settings too.
    save_config();
    DocumentDownload* download = &core_.document_download;
    run_button_action(poster_, *this, ActionButton::DownloadNow,
                      [download] { download->do_download_notas(); });
}

void SyncAgentGUI::reset_geral() {
    const bool one_row = core_.context.profile.counters_panel == CountersPanel::UploadOnly;
    reset_counter(Counter::Geral, one_row ? "Contador geral zerado." : "Contador de upload geral zerado.");
}
void SyncAgentGUI::reset_diario() {
    const bool one_row = core_.context.profile.counters_panel == CountersPanel::UploadOnly;
    reset_counter(Counter::Diario, one_row ? "Contador diario zerado." : "Contador de upload diario zerado.");
}
void SyncAgentGUI::reset_dl_geral() {
    reset_counter(Counter::DownloadGeral, "Contador de download geral zerado.");
}
void SyncAgentGUI::reset_dl_diario() {
    reset_counter(Counter::DownloadDiario, "Contador de download diario zerado.");
}

}  // namespace orvanta
