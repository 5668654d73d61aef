#include "sync_agent_gui/sync_agent_gui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>
#include <QWidget>
#include <span>
#include <string_view>
#include <vector>

#include "agent/agent_startup.h"
#include "builds/build_profile.h"
#include "config/config_keys.h"
#include "config/save_form.h"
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
                           setup.profile},
            setup.timeouts),
      runtime_(core_, *this),
      has_tray_(setup.has_tray) {
    // Once the window is being destroyed, workers' posts are dropped rather than queued for
    // widgets that no longer exist (the target emits this before it goes).
    window_gone_ = QObject::connect(post_target_, &QObject::destroyed, [this] {
        window_alive_ = false;
        poster_.shutdown();
    });
    root_->setWindowTitle(
        QStringLiteral("Orvanta - Agente de Sincronizacao (v%1)").arg(QLatin1String(AGENT_VERSION)));
    root_->resize(700, 600);
    root_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    load_config();
    create_widgets();
    root_->set_close_handler([this] { on_closing(); });
    // A slow service never holds the window up: the check runs on a thread of the runtime.
    startup_check_ = runtime_.start_startup_update_check();
}

SyncAgentGUI::~SyncAgentGUI() {
    // Workers may still post; from now on their posts are dropped instead of reaching widgets
    // that are being torn down.
    QObject::disconnect(window_gone_);
    window_alive_ = false;
    poster_.shutdown();
    core_.log.set_sink({});
    // Every thread works on the core this object owns: each ends between two files and is
    // waited for. (The agent's own exit never gets here: the entry point stops the runtime
    // itself and the process ends without tearing the agent down.)
    runtime_.stop();
}

void SyncAgentGUI::on_ui_thread(std::function<void()> fn) {
    // Called on the UI thread (a button's own start, the monitoring toggle) the change is made
    // before the handler returns, as the user expects; from a worker it is posted.
    if (window_alive_ && QThread::currentThread() == post_target_->thread()) {
        fn();
    } else {
        poster_.post(std::move(fn));
    }
}

void SyncAgentGUI::counters_changed() {
    on_ui_thread([this] { _update_counter_labels(); });
}

void SyncAgentGUI::operation_started(Operation operation) {
    on_ui_thread([this, operation] { set_button_busy(operation, true); });
}

void SyncAgentGUI::operation_ended(Operation operation, const OperationResult& result) {
    on_ui_thread([this, operation, report = result.report] {
        set_button_busy(operation, false);
        if (operation == Operation::Report) report_ended(report);
    });
}

void SyncAgentGUI::monitoring_changed(bool on) {
    on_ui_thread([this, on] { show_monitoring(on); });
}

void SyncAgentGUI::shutdown_requested() {
    // Half a second, so the update's last lines reach the console before the window goes.
    constexpr int kCloseDelayMs = 500;
    poster_.post([this] { close_window(); }, kCloseDelayMs);
}

void SyncAgentGUI::load_config() {
    // The window goes on with the defaults whatever the file is: its form is where the user
    // fixes it, and the start-up's line says which file was not read and why.
    load_configuration(core_);
}

void SyncAgentGUI::save_config() {
    orvanta::save_config(core_.config, core_.settings, core_.log);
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
    for (const CounterLabel& c : counter_labels(panel))
        texts[n++] = counter_text(c.prefix, core_.config.counter(c.counter));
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
    QObject::connect(w.btn_report, &QPushButton::clicked, root_, [this] { show_month_report(); });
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

QString SyncAgentGUI::counter_text(const char* prefix, long long value) {
    return QStringLiteral("%1: %2").arg(QLatin1String(prefix)).arg(value);
}

void SyncAgentGUI::_update_counter_labels() {
    const auto labels = counter_labels(core_.context.profile.counters_panel);
    std::vector<Counter> which;
    for (const CounterLabel& c : labels) which.push_back(c.counter);
    // Read together, so the panel never shows one count before an increment and one after.
    const std::vector<long long> values = core_.config.counters(which);
    for (std::size_t i = 0; i < labels.size(); ++i)
        (widgets_.*labels[i].label)->setText(counter_text(labels[i].prefix, values[i]));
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

QPushButton* SyncAgentGUI::button(Operation which) const {
    switch (which) {
        case Operation::Upload:
            return widgets_.btn_sync_now;
        case Operation::GfeDelivery:
            return widgets_.btn_gfe_now;
        case Operation::Download:
            return widgets_.btn_download_now;
        case Operation::UpdateCheck:
            return widgets_.btn_check_update;
        case Operation::Report:
            return widgets_.btn_report;
    }
    return nullptr;
}

void SyncAgentGUI::set_button_busy(Operation which, bool busy) {
    // Whether the button is usable also depends on monitoring's lock.
    if (busy)
        busy_buttons_.insert(which);
    else
        busy_buttons_.erase(which);
    if (QPushButton* b = button(which)) b->setEnabled(button_usable(which));
}

void SyncAgentGUI::close_window() {
    // Every run ends between two files, monitoring too; the entry point waits for them briefly.
    runtime_.request_stop();
    // Deleted once control is back in the event loop: this call may itself be running inside
    // an event delivered to one of the window's children.
    root_->deleteLater();
}

// A second press while the run goes on cannot happen (the button is disabled), and the runtime
// would refuse it anyway.
void SyncAgentGUI::sync_once_threaded() {
    runtime_.start(Operation::Upload);
}

void SyncAgentGUI::gfe_once_threaded() {
    // The round reads the live fields anyway; saving first keeps what it ran with on disk.
    save_config();
    runtime_.start(Operation::GfeDelivery);
}

void SyncAgentGUI::check_update_now_threaded() {
    // The form is not saved: the check reads the live fields.
    runtime_.start(Operation::UpdateCheck);
}

void SyncAgentGUI::download_notas_threaded() {
    // The run reads the live fields; saving first makes what it uses the saved settings too.
    save_config();
    runtime_.start(Operation::Download);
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
