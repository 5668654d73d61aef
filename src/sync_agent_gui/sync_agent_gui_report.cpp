// The month-close report as the window shows it: the dialog, the runs it asks of the runtime,
// and the CSV export.
#include <QDate>

#include "core/clock.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "report/report_csv.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"

namespace orvanta {

void SyncAgentGUI::show_month_report() {
    if (report_dialog_) {
        report_dialog_->raise();
        report_dialog_->activateWindow();
        return;
    }
    // Months are closed after they end: the dialog opens on the month before this one.
    const std::tm now = core_.context.clock.local_now();
    const QDate month = QDate(now.tm_year + 1900, now.tm_mon + 1, 1).addMonths(-1);
    auto* dialog = new ReportDialog(
        root_, month,
        ReportDialog::Actions{[this](const QString& mes) { ask_for_report(mes); },
                              [this](const MonthReport& report) { return export_report_csv(report); }});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    report_dialog_ = dialog;
    dialog->show();
    dialog->refresh();
}

void SyncAgentGUI::ask_for_report(const QString& mes) {
    if (!report_dialog_) return;
    // While a run goes on this one is refused; the month the run answers is compared when it
    // ends, and a stale answer asks again (see report_ended).
    runtime_.start({Operation::Report, mes.toStdString()});
}

void SyncAgentGUI::report_ended(const std::shared_ptr<const MonthReport>& report) {
    if (!report_dialog_) return;
    const QString mes = report_dialog_->month();
    if (report && QString::fromStdString(report->mes) != mes) {
        ask_for_report(mes);
        return;
    }
    report_dialog_->show_report(report ? std::optional<MonthReport>(*report) : std::nullopt);
}

void SyncAgentGUI::report_progress(std::size_t done, std::size_t total) {
    on_ui_thread([this, done, total] {
        if (report_dialog_) report_dialog_->show_progress(done, total);
    });
}

QString SyncAgentGUI::export_report_csv(const MonthReport& report) {
    const QString suggested = QStringLiteral("relatorio-%1.csv").arg(QString::fromStdString(report.mes));
    const QString chosen = folder_dialog_.choose_csv_file(report_dialog_, suggested);
    if (chosen.isEmpty()) return {};
    const std::string file = chosen.toStdString();
    if (!platform_.atomic_replace(path_from_utf8(file), report_csv(report))) {
        log("Relatorio: nao foi possivel gravar o arquivo '" + file + "'.");
        return QStringLiteral("Nao foi possivel gravar o arquivo %1.").arg(chosen);
    }
    log("Relatorio de " + report.mes + " exportado para '" + file + "'.");
    return QStringLiteral("Exportado para %1.").arg(chosen);
}

}  // namespace orvanta
