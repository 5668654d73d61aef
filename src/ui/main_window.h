#pragma once

#include <QSize>
#include <QString>
#include <vector>

#include "builds/build_profile.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace orvanta {

class ControlRow;
struct Settings;

// Every widget another operation touches, under the names the rest of the agent uses.
struct MainWindowWidgets {
    // Settings frame
    QLineEdit* api_url_entry = nullptr;
    QLineEdit* watch_folder_entry = nullptr;
    QPushButton* btn_browse_watch = nullptr;
    QLineEdit* download_folder_entry = nullptr;
    QPushButton* btn_browse_dl = nullptr;
    QLineEdit* interval_entry = nullptr;
    QLineEdit* username_entry = nullptr;
    QLineEdit* password_entry = nullptr;
    // GFE frame
    QCheckBox* gfe_check = nullptr;
    QLineEdit* gfe_pasta_entry = nullptr;
    QPushButton* btn_browse_gfe = nullptr;
    QLineEdit* gfe_usuario_rede_entry = nullptr;
    QLineEdit* gfe_senha_rede_entry = nullptr;
    // Counters panel (the download row only where the build's panel has one)
    QLabel* lbl_geral = nullptr;
    QPushButton* btn_reset_geral = nullptr;
    QLabel* lbl_diario = nullptr;
    QPushButton* btn_reset_diario = nullptr;
    QLabel* lbl_dl_geral = nullptr;
    QPushButton* btn_reset_dl_geral = nullptr;
    QLabel* lbl_dl_diario = nullptr;
    QPushButton* btn_reset_dl_diario = nullptr;
    // Control row
    QPushButton* btn_save = nullptr;
    QPushButton* btn_sync_now = nullptr;
    QPushButton* btn_gfe_now = nullptr;
    QPushButton* btn_download_now = nullptr;
    QPushButton* btn_report = nullptr;
    QPushButton* btn_toggle_loop = nullptr;
    QPushButton* btn_sair = nullptr;
    QPushButton* btn_check_update = nullptr;
    // Console
    QPlainTextEdit* log_area = nullptr;
    // Layout: the scrolled area that holds the settings, GFE and counters frames, and the row
    // that holds the action buttons
    QScrollArea* form_area = nullptr;
    ControlRow* control_row = nullptr;
};

// The counter texts the panel starts with (the download ones unused by an upload-only panel).
struct CounterTexts {
    QString geral, diario, dl_geral, dl_diario;
};

// Builds the five frames of the main window into root, top to bottom, creating each widget in
// the order the form lists them (which is also the keyboard focus order), with the counters
// panel the build names. Every entry and the check box start from their settings cell and
// write every change back to it.
//
// The first three frames sit in a scrolled area: a window too small for the form scrolls it
// instead of squeezing its rows together, while the action buttons and at least a few lines
// of the console stay in view. The window's minimum is therefore well under 700 by 600.
MainWindowWidgets build_main_window(QWidget* root, Settings& settings, CountersPanel panel,
                                    const CounterTexts& counters);

// The size the window opens at: at least 700 by 600, larger where the fonts make the form
// larger (so that all of it shows unscrolled), but never larger than the screen's free area.
QSize opening_window_size(QWidget* root, const MainWindowWidgets& widgets);

// The most lines the console keeps; older ones are dropped as new ones come.
inline constexpr int kConsoleMaxLines = 5000;

// The look of a coloured button: its background and text colour (a colour name or "#rrggbb"),
// with the border and padding every coloured button of the agent shares, and plain grey when
// disabled.
QString button_style_sheet(const char* background, const char* foreground);

// The widgets monitoring mode locks while it runs, in the order it locks and unlocks them.
std::vector<QWidget*> monitoring_locked_widgets(const MainWindowWidgets& w);

}  // namespace orvanta
