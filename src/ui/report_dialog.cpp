/*
 * Shows one month's report in a table and lets the user save it as CSV, leaving the work itself to
 * the callbacks in Actions. A request clears the screen and calls ask; the answer comes back
 * through show_progress and show_report. shown_ links the two halves: a successful answer fills
 * it, the next request empties it, and the export button follows it. Building the dialog asks for
 * nothing, so the owner calls refresh() for the first month.
 */
#include "ui/report_dialog.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "report/report_text.h"
#include "ui/fonts.h"
#include "ui/main_window.h"

namespace orvanta {

namespace {

// The size is passed along, so a zero byte inside the text does not cut it short.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ReportDialog::ReportDialog(QWidget* main_window, QDate month, Actions actions)
    : QDialog(main_window), actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Relatorio do Mes"));
    setWindowModality(Qt::WindowModal);
    resize(860, 420);

    auto* column = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Mes de emissao:"));
    label->setFont(arial_font(10, true));
    // Day 1 exists in every month, so stepping never has to clamp the day, as going from 31
    // January to February would.
    month_edit_ = new QDateEdit(QDate(month.year(), month.month(), 1));
    month_edit_->setDisplayFormat(QStringLiteral("MM/yyyy"));
    month_edit_->setCalendarPopup(false);
    month_edit_->setFont(arial_font(10));
    top->addWidget(label);
    top->addWidget(month_edit_);
    top->addStretch();
    btn_exportar_ = new QPushButton(QStringLiteral("Exportar CSV"));
    btn_exportar_->setStyleSheet(button_style_sheet("#4CAF50", "white"));
    btn_exportar_->setFont(arial_font(10));
    // Push buttons in a dialog are auto-default: without this, Enter in the month field could
    // press the export.
    btn_exportar_->setAutoDefault(false);
    btn_exportar_->setEnabled(false);
    top->addWidget(btn_exportar_);
    column->addLayout(top);

    const auto& titles = report_column_titles();
    table_ = new QTableWidget(0, static_cast<int>(titles.size()));
    QStringList headers;
    for (const std::string& title : titles) headers << qs(title);
    table_->setHorizontalHeaderLabels(headers);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    // The mode for all sections goes first, since it would overwrite the separate one given to
    // column 7.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The missing numbers can be a long list: that column takes the room left.
    table_->horizontalHeader()->setSectionResizeMode(7, QHeaderView::Stretch);
    column->addWidget(table_, 1);

    progress_ = new QProgressBar;
    progress_->setVisible(false);
    column->addWidget(progress_);
    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setFont(arial_font(9));
    column->addWidget(status_);

    // Every change of month asks again; the agent answers the latest one asked.
    connect(month_edit_, &QDateEdit::dateChanged, this, [this] { refresh(); });
    connect(btn_exportar_, &QPushButton::clicked, this, [this] {
        if (!shown_) return;
        const QString line = actions_.export_csv(*shown_);
        if (!line.isEmpty()) status_->setText(line);
    });
}

// Independent of the display format: a field reading 05/2024 gives "2024-05".
QString ReportDialog::month() const {
    return month_edit_->date().toString(QStringLiteral("yyyy-MM"));
}

void ReportDialog::refresh() {
    shown_.reset();
    btn_exportar_->setEnabled(false);
    table_->setRowCount(0);
    status_->setText(QStringLiteral("Preparando o relatorio de %1...").arg(month()));
    // Asked last: an answer delivered during the call itself would otherwise be wiped by the
    // clearing above.
    actions_.ask(month());
}

void ReportDialog::show_progress(std::size_t done, std::size_t total) {
    progress_->setVisible(true);
    // A total of 0 gives the range 0 to 0, which Qt draws as a busy bar.
    progress_->setRange(0, static_cast<int>(total));
    progress_->setValue(static_cast<int>(done));
    status_->setText(QStringLiteral("Lendo os arquivos enviados antes desta versao: %1 de %2...")
                         .arg(static_cast<qulonglong>(done))
                         .arg(static_cast<qulonglong>(total)));
}

void ReportDialog::show_report(const std::optional<MonthReport>& report) {
    progress_->setVisible(false);
    if (!report) {
        status_->setText(QStringLiteral("Nao foi possivel preparar o relatorio; veja o log."));
        return;
    }
    shown_ = report;
    // The rows must exist before setItem, which ignores a position outside the table; the table
    // then owns each item.
    table_->setRowCount(static_cast<int>(report->rows.size()));
    for (int r = 0; r < static_cast<int>(report->rows.size()); ++r) {
        const std::vector<std::string> cells = report_cells(report->rows[static_cast<std::size_t>(r)]);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(qs(cells[static_cast<std::size_t>(c)]));
            // Numbers read better against the right edge; the texts and the gap list do not.
            if (c >= 3 && c != 7) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(r, c, item);
        }
    }
    // A month without documents is still a report: it gets its own sentence and can be exported.
    QString text = report->rows.empty()
                       ? QStringLiteral("Nenhum documento enviado com emissao em %1.").arg(month())
                       : QStringLiteral("%1 linha(s) para %2.").arg(report->rows.size()).arg(month());
    for (const std::string& note : report_notes(*report)) text += QStringLiteral("\n") + qs(note);
    status_->setText(text);
    btn_exportar_->setEnabled(true);
}

}  // namespace orvanta
