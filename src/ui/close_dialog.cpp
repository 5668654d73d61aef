#include "ui/close_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/fonts.h"
#include "ui/main_window.h"

namespace orvanta {

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 200;
constexpr int kButtonCharacters = 14;
// What the shared button look adds around the text: 8 pixels of padding and a 1-pixel border
// on each side.
constexpr int kButtonFrame = 2 * (8 + 1);

QPushButton* answer_button(const char* text, const char* background, const char* foreground, bool bold) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    b->setStyleSheet(button_style_sheet(background, foreground));
    b->setFont(arial_font(10, bold));
    // The text area is 14 characters of the font's average width (the digit "0", as for the
    // form's entries).
    b->setFixedWidth(QFontMetrics(b->font()).horizontalAdvance(QLatin1Char('0')) * kButtonCharacters +
                     kButtonFrame);
    b->setAutoDefault(false);
    return b;
}

// Adds a widget centred in the column with free space above and below it.
void add_centred(QVBoxLayout* column, QWidget* widget, int space) {
    column->addSpacing(space);
    column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addSpacing(space);
}

}  // namespace

CloseDialog::CloseDialog(QWidget* main_window, Actions actions)
    : QDialog(main_window),  // a child dialog: kept above its main window, no taskbar entry
      actions_(std::move(actions)) {
    setWindowTitle(QStringLiteral("Orvanta"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);
    setSizeGripEnabled(false);
    // Where the main window's frame is, plus 150 to the right and 200 down.
    move(main_window->pos() + QPoint(150, 200));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* question = new QLabel(QStringLiteral("O que deseja fazer?"));
    question->setFont(arial_font(14, true));
    add_centred(column, question, 20);

    btn_fechar_ = answer_button("Fechar", "#F44336", "white", true);
    btn_cancelar_ = answer_button("Cancelar", "#e0e0e0", "black", false);
    btn_minimizar_ = answer_button("Minimizar", "#FF9800", "white", true);
    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (QPushButton* b : {btn_fechar_, btn_cancelar_, btn_minimizar_}) {
        buttons->addSpacing(5);
        buttons->addWidget(b);
        buttons->addSpacing(5);
    }
    add_centred(column, row, 10);

    auto* note = new QLabel(QStringLiteral("O monitoramento continua em segundo plano."));
    note->setFont(arial_font(9));
    note->setStyleSheet(QStringLiteral("color: gray;"));
    add_centred(column, note, 10);
    column->addStretch();

    connect(btn_fechar_, &QPushButton::clicked, this, [this] { actions_.fechar(); });
    connect(btn_cancelar_, &QPushButton::clicked, this, [this] { actions_.cancelar(); });
    connect(btn_minimizar_, &QPushButton::clicked, this, [this] { actions_.minimizar(); });
}

void CloseDialog::reject() {
    actions_.cancelar();
}

}  // namespace orvanta
