#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "config/settings.h"
#include "ui/control_row.h"
#include "ui/fonts.h"

namespace orvanta {

namespace {

enum class Align { Left, Stretched, Centred };

QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The scrolled area of the form. It asks for the whole form's size (a plain scroll area caps
// its wish at a few dozen lines of text), so the form shows unscrolled wherever the window
// has room, and gives way only when the window is smaller.
class FormArea final : public QScrollArea {
public:
    QSize sizeHint() const override {
        QSize size = widget()->sizeHint() + QSize(2 * frameWidth(), 2 * frameWidth());
        // Narrower than the form, the horizontal scroll bar takes its height from the view.
        if (needs_horizontal_bar(width())) size.rheight() += horizontalScrollBar()->sizeHint().height();
        return size;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        const int before = event->oldSize().width();
        if (before < 0 || needs_horizontal_bar(before) != needs_horizontal_bar(width())) updateGeometry();
    }

private:
    bool needs_horizontal_bar(int area_width) const {
        return area_width - 2 * frameWidth() < widget()->minimumSizeHint().width();
    }
};

// Places a widget in a grid cell with free space around it (h left and right, v above and
// below), aligned within the cell.
void place(QGridLayout* grid, QWidget* widget, int row, int column, int span, Align align, int h, int v,
           int v_below = -1) {
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(h, v, h, v_below < 0 ? v : v_below);
    layout->setSpacing(0);
    if (align == Align::Centred) layout->addStretch();
    layout->addWidget(widget, align == Align::Stretched ? 1 : 0);
    if (align != Align::Stretched) layout->addStretch();
    grid->addWidget(cell, row, column, 1, span);
}

// A grid whose columns never stretch: an empty last column takes the spare width, so the grid
// stays in the frame's top left corner as the window grows.
QGridLayout* fixed_grid(QWidget* frame, int h, int v, int columns) {
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(h, v, h, v);
    grid->setSpacing(0);
    grid->setColumnStretch(columns, 1);
    return grid;
}

QGroupBox* titled_frame(const char* title) {
    return new QGroupBox(QString::fromUtf8(title));
}

// Adds a frame to the window's stack with free space outside it.
void stack(QVBoxLayout* column, QWidget* frame, int h, int v, int stretch = 0) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(h, v, h, v);
    layout->addWidget(frame);
    // Frames keep their natural height; the console's frame takes what is left (and gives it
    // up first when the window is short, down to its few lines).
    if (stretch == 0) holder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(holder, stretch);
}

QLabel* caption(const char* text) {
    return new QLabel(QString::fromUtf8(text));
}

// Width of an entry given in characters of its font's average width (the digit "0", as is
// usual for character-sized entries), plus the frame the style draws around the text.
int entry_width(const QLineEdit* entry, int characters) {
    const QFontMetrics metrics(entry->font());
    return metrics.horizontalAdvance(QLatin1Char('0')) * characters + 12;
}

QLineEdit* entry(ValueCell<std::string>& cell, int characters, Align align, bool masked = false) {
    auto* e = new QLineEdit(qs(cell.get()));
    if (masked) {
        e->setEchoMode(QLineEdit::Password);
        // Every character shows as "*", as the form always did.
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }
    const int width = entry_width(e, characters);
    if (align == Align::Stretched)
        e->setMinimumWidth(width);
    else
        e->setFixedWidth(width);
    QObject::connect(e, &QLineEdit::textChanged, e,
                     [&cell](const QString& text) { cell.set(text.toStdString()); });
    return e;
}

QPushButton* button(const char* text, const char* background = nullptr, const char* foreground = nullptr) {
    auto* b = new QPushButton(QString::fromUtf8(text));
    if (background) b->setStyleSheet(button_style_sheet(background, foreground ? foreground : "black"));
    return b;
}

// One form row: a left-aligned caption in column 0 and the entry bound to `cell` in column 1
// (spanning `span` columns).
QLineEdit* entry_row(QGridLayout* grid, int row, const char* text, ValueCell<std::string>& cell,
                     int characters, Align align, bool masked = false, int span = 1) {
    place(grid, caption(text), row, 0, 1, Align::Left, 0, 5);
    QLineEdit* e = entry(cell, characters, align, masked);
    place(grid, e, row, 1, span, align, 0, 5);
    return e;
}

// The "Procurar..." button beside a folder entry.
QPushButton* browse_button(QGridLayout* grid, int row) {
    QPushButton* b = button("Procurar...");
    place(grid, b, row, 2, 1, Align::Centred, 5, 5);
    return b;
}

void build_config_frame(QVBoxLayout* column, Settings& s, MainWindowWidgets& w) {
    QGroupBox* frame = titled_frame("Configuracoes de Sincronizacao");
    QGridLayout* grid = fixed_grid(frame, 10, 10, 4);

    w.api_url_entry =
        entry_row(grid, 0, "URL do Orvanta (API):", s.api_url_var, 50, Align::Stretched, false, 3);
    w.watch_folder_entry =
        entry_row(grid, 1, "Pasta Local de XMLs (Saida):", s.watch_folder_var, 40, Align::Stretched);
    w.btn_browse_watch = browse_button(grid, 1);
    w.download_folder_entry =
        entry_row(grid, 2, "Pasta de Download:", s.download_folder_var, 40, Align::Stretched);
    w.btn_browse_dl = browse_button(grid, 2);
    w.interval_entry =
        entry_row(grid, 3, "Intervalo de Varredura (segundos):", s.interval_var, 10, Align::Left);
    w.username_entry = entry_row(grid, 4, "Usuário do Portal:", s.username_var, 30, Align::Left);
    w.password_entry =
        entry_row(grid, 5, "Senha do Portal:", s.password_var, 30, Align::Left, /*masked=*/true);

    stack(column, frame, 15, 10);
}

void build_gfe_frame(QVBoxLayout* column, Settings& s, MainWindowWidgets& w) {
    QGroupBox* frame = titled_frame("Integracao GFE / Protheus (entrega automatica de CT-e)");
    QGridLayout* grid = fixed_grid(frame, 10, 10, 3);

    w.gfe_check = new QCheckBox(QStringLiteral("Ativar entrega automatica de CT-e pro GFE/Protheus"));
    w.gfe_check->setChecked(s.gfe_ativo_var.get());
    ValueCell<bool>& ativo = s.gfe_ativo_var;
    QObject::connect(w.gfe_check, &QCheckBox::toggled, w.gfe_check, [&ativo](bool on) { ativo.set(on); });
    place(grid, w.gfe_check, 0, 0, 3, Align::Left, 0, 5);

    w.gfe_pasta_entry = entry_row(grid, 1, "Pasta de destino (MV_XMLDIR do Protheus):", s.gfe_pasta_var, 40,
                                  Align::Stretched);
    w.btn_browse_gfe = browse_button(grid, 1);
    w.gfe_usuario_rede_entry =
        entry_row(grid, 2, "Usuario de rede (opcional):", s.gfe_usuario_rede_var, 30, Align::Left);
    w.gfe_senha_rede_entry =
        entry_row(grid, 3, "Senha de rede (opcional):", s.gfe_senha_rede_var, 30, Align::Left,
                  /*masked=*/true);

    auto* note = caption(
        "A pasta e as credenciais de rede ficam so neste computador - nunca sao enviadas pro Orvanta.");
    note->setFont(arial_font(8, false, true));
    note->setStyleSheet(QStringLiteral("color: #555;"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrap at 560 pixels: a shorter text keeps its natural width.
    note->setFixedWidth(std::min(QFontMetrics(note->font()).horizontalAdvance(note->text()) + 4, 560));
    place(grid, note, 4, 0, 3, Align::Left, 0, 0, 5);

    stack(column, frame, 15, 5);
}

void build_counters_frame(QVBoxLayout* column, const CounterTexts& texts, MainWindowWidgets& w) {
    QGroupBox* frame = titled_frame("Contadores de Sincronizacao");
    QGridLayout* grid = fixed_grid(frame, 10, 8, 5);

    auto row = [&](int r, const char* title, const char* colour, const QString& total, const QString& today,
                   QLabel*& lbl_total, QPushButton*& btn_total, QLabel*& lbl_today, QPushButton*& btn_today) {
        auto* head = caption(title);
        head->setFont(arial_font(10, true));
        head->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
        place(grid, head, r, 0, 1, Align::Left, 5, 3);

        lbl_total = new QLabel(total);
        lbl_total->setFont(arial_font(10, true));
        place(grid, lbl_total, r, 1, 1, Align::Centred, 8, 3);
        btn_total = button("Zerar", "#ff9800", "white");
        btn_total->setFont(arial_font(8));
        place(grid, btn_total, r, 2, 1, Align::Centred, 4, 3);

        lbl_today = new QLabel(today);
        lbl_today->setFont(arial_font(10, true));
        place(grid, lbl_today, r, 3, 1, Align::Centred, 8, 3);
        btn_today = button("Zerar", "#ff9800", "white");
        btn_today->setFont(arial_font(8));
        place(grid, btn_today, r, 4, 1, Align::Centred, 4, 3);
    };
    row(0, "Upload (Enviados):", "#2e7d32", texts.geral, texts.diario, w.lbl_geral, w.btn_reset_geral,
        w.lbl_diario, w.btn_reset_diario);
    row(1, "Download (Baixados):", "#7c3aed", texts.dl_geral, texts.dl_diario, w.lbl_dl_geral,
        w.btn_reset_dl_geral, w.lbl_dl_diario, w.btn_reset_dl_diario);

    stack(column, frame, 15, 5);
}

// The earlier build's panel: one row of upload counters, larger labels, no row headings.
void build_upload_counters_frame(QVBoxLayout* column, const CounterTexts& texts, MainWindowWidgets& w) {
    QGroupBox* frame = titled_frame("Contadores");
    QGridLayout* grid = fixed_grid(frame, 10, 10, 4);

    auto cell = [&](int c, const QString& text, QLabel*& label, QPushButton*& reset) {
        label = new QLabel(text);
        label->setFont(arial_font(12, true));
        place(grid, label, 0, c, 1, Align::Centred, 10, 5);
        reset = button("Zerar", "#ff9800", "white");
        place(grid, reset, 0, c + 1, 1, Align::Centred, 5, 5);
    };
    cell(0, texts.geral, w.lbl_geral, w.btn_reset_geral);
    cell(2, texts.diario, w.lbl_diario, w.btn_reset_diario);

    stack(column, frame, 15, 5);
}

void build_control_frame(QVBoxLayout* column, MainWindowWidgets& w) {
    w.btn_save = button("Salvar Configuracoes", "#e0e0e0", "black");
    w.btn_sync_now = button("Sincronizar Agora", "#4CAF50", "white");
    w.btn_gfe_now = button("Buscar CT-e (GFE) Agora", "#0ea5e9", "white");
    w.btn_download_now = button("Baixar Notas Agora", "#8b5cf6", "white");
    w.btn_report = button("Relatorio do Mes", "#607d8b", "white");
    w.btn_toggle_loop = button("Iniciar Monitoramento", "#2196F3", "white");
    w.btn_toggle_loop->setFont(arial_font(10, true));
    w.btn_sair = button("Sair", "#F44336", "white");
    w.btn_check_update = button("Verificar Atualizacao", "#9c27b0", "white");

    // The report button packs with the right group: the left one is as wide as a 700-pixel
    // window allows already.
    w.control_row = new ControlRow({w.btn_save, w.btn_sync_now, w.btn_gfe_now, w.btn_download_now},
                                   {w.btn_toggle_loop, w.btn_sair, w.btn_check_update, w.btn_report});
    stack(column, w.control_row, 15, 5);
}

void build_log_frame(QVBoxLayout* column, MainWindowWidgets& w) {
    QGroupBox* frame = titled_frame("Logs de Operacao");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(5, 5, 5, 5);

    w.log_area = new QPlainTextEdit;
    w.log_area->setReadOnly(true);
    // The oldest lines go first: a window left open for months with a short interval would
    // otherwise grow without end.
    w.log_area->setMaximumBlockCount(kConsoleMaxLines);
    w.log_area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    w.log_area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    w.log_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.log_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.log_area->setFont(console_font(9));
    w.log_area->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: black; color: #00FF00; }"));
    w.log_area->setMinimumHeight(QFontMetrics(w.log_area->font()).lineSpacing() * 5);
    layout->addWidget(w.log_area);

    stack(column, frame, 15, 10, /*stretch=*/1);
}

}  // namespace

QString button_style_sheet(const char* background, const char* foreground) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: 1px solid #666; "
               "padding: 3px 8px; } "
               // A disabled button loses its colour altogether, so it never passes for one to press.
               "QPushButton:disabled { background-color: #d9d9d9; color: #8c8c8c; border: 1px solid #b3b3b3; "
               "}")
        .arg(QLatin1String(background), QLatin1String(foreground));
}

std::vector<QWidget*> monitoring_locked_widgets(const MainWindowWidgets& w) {
    return {w.btn_sync_now,     w.btn_gfe_now,        w.btn_download_now,
            w.api_url_entry,    w.watch_folder_entry, w.download_folder_entry,
            w.btn_browse_watch, w.btn_browse_dl,      w.interval_entry,
            w.username_entry,   w.password_entry,     w.gfe_pasta_entry,
            w.btn_browse_gfe,   w.gfe_check};
}

MainWindowWidgets build_main_window(QWidget* root, Settings& settings, CountersPanel panel,
                                    const CounterTexts& counters) {
    MainWindowWidgets w;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* area = new FormArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Tab moves between the form's fields, never onto the area itself.
    area->setFocusPolicy(Qt::NoFocus);
    // However small the window, a few rows of the form stay in view.
    area->setMinimumHeight(QFontMetrics(area->font()).lineSpacing() * 9);
    auto* form = new QWidget;
    auto* form_column = new QVBoxLayout(form);
    form_column->setContentsMargins(0, 0, 0, 0);
    form_column->setSpacing(0);
    build_config_frame(form_column, settings, w);
    build_gfe_frame(form_column, settings, w);
    if (panel == CountersPanel::UploadOnly)
        build_upload_counters_frame(form_column, counters, w);
    else
        build_counters_frame(form_column, counters, w);
    form_column->addStretch();
    area->setWidget(form);
    column->addWidget(area);
    w.form_area = area;

    build_control_frame(column, w);
    build_log_frame(column, w);

    // A field reached with the keyboard scrolls into view.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget()->isAncestorOf(now)) area->ensureWidgetVisible(now);
    });

    // Keyboard focus follows the form's order, whatever order the layouts placed things in.
    const std::vector<QWidget*> focus_order = {w.api_url_entry,
                                               w.watch_folder_entry,
                                               w.btn_browse_watch,
                                               w.download_folder_entry,
                                               w.btn_browse_dl,
                                               w.interval_entry,
                                               w.username_entry,
                                               w.password_entry,
                                               w.gfe_check,
                                               w.gfe_pasta_entry,
                                               w.btn_browse_gfe,
                                               w.gfe_usuario_rede_entry,
                                               w.gfe_senha_rede_entry,
                                               w.btn_reset_geral,
                                               w.btn_reset_diario,
                                               w.btn_reset_dl_geral,
                                               w.btn_reset_dl_diario,
                                               w.btn_save,
                                               w.btn_sync_now,
                                               w.btn_gfe_now,
                                               w.btn_download_now,
                                               w.btn_report,
                                               w.btn_toggle_loop,
                                               w.btn_sair,
                                               w.btn_check_update};
    // Widgets the build's panel does not have are left out of the chain.
    QWidget* previous = nullptr;
    for (QWidget* widget : focus_order) {
        if (!widget) continue;
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
    return w;
}

QSize opening_window_size(QWidget* root, const MainWindowWidgets& w) {
    const QSize floor(700, 600);
    QLayout* column = root->layout();
    // The window's least size has the form area at its own (small) minimum; swap in the whole
    // form, and the second line of buttons where the row wraps at that width.
    const QSize least = column->minimumSize();
    const QSize form = w.form_area->widget()->sizeHint() +
                       QSize(2 * w.form_area->frameWidth(), 2 * w.form_area->frameWidth());
    const int width = std::max({floor.width(), least.width(), form.width()});
    const QMargins row_margins = w.control_row->parentWidget()->layout()->contentsMargins();
    const int row_growth = w.control_row->height_at(width - row_margins.left() - row_margins.right()) -
                           w.control_row->sizeHint().height();
    const int area_least = column->itemAt(column->indexOf(w.form_area))->minimumSize().height();
    const int height = std::max(floor.height(), least.height() - area_least + form.height() + row_growth);
    QSize size(width, height);
    if (const QScreen* screen = root->screen()) {
        // Leave room for the title bar and borders that the window manager adds.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        size = size.boundedTo(room).expandedTo(floor);
        // Too short for the whole form: make room for the vertical scroll bar as well, so the
        // form does not scroll sideways too.
        if (size.height() < height)
            size.setWidth(std::min(width + w.form_area->verticalScrollBar()->sizeHint().width(),
                                   std::max(room.width(), floor.width())));
    }
    return size;
}

}  // namespace orvanta
