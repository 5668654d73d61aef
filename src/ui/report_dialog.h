#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

#include "report/month_report.h"

class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace orvanta {

// "Relatorio do Mes": a month chooser, the month's table (one line per issuer, type, model and
// series) and "Exportar CSV". The report itself is prepared by the agent on a worker: the dialog
// asks for a month and is handed progress and the result on the UI thread. Modal to its window
// without a nested event loop: it is shown and the caller returns.
class ReportDialog final : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        // Asks the agent for the report of a month ("AAAA-MM").
        std::function<void(const QString& mes)> ask;
        // Saves the shown report as CSV: asks the user where, writes, and answers a line for the
        // dialog's status (empty when the user cancelled).
        std::function<QString(const MonthReport& report)> export_csv;
    };

    ReportDialog(QWidget* main_window, QDate month, Actions actions);

    // The month chosen, "AAAA-MM".
    QString month() const;

    // Clears the table and asks for the chosen month's report (a change of month does this too).
    void refresh();

    // The agent is reading files sent before their documents were recorded.
    void show_progress(std::size_t done, std::size_t total);

    // The agent's answer for `month()`; nothing when it could not prepare one (the console says
    // why).
    void show_report(const std::optional<MonthReport>& report);

    QDateEdit* month_edit() const { return month_edit_; }
    QTableWidget* table() const { return table_; }
    QLabel* status() const { return status_; }
    QProgressBar* progress() const { return progress_; }
    QPushButton* btn_exportar() const { return btn_exportar_; }

private:
    Actions actions_;
    QDateEdit* month_edit_;
    QTableWidget* table_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* btn_exportar_;
    std::optional<MonthReport> shown_;
};

}  // namespace orvanta
