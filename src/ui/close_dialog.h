#pragma once

#include <QDialog>
#include <functional>

class QPushButton;

namespace orvanta {

// The question a close request asks: end the agent, cancel, or minimize it while monitoring goes
// on. A small fixed window over the main one, modal without a nested event loop: it is shown and
// the caller returns; each answer runs one action, and the action destroys the dialog.
class CloseDialog final : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> fechar;
        std::function<void()> cancelar;  // also the dialog's own close box and Escape
        std::function<void()> minimizar;
    };

    CloseDialog(QWidget* main_window, Actions actions);

    QPushButton* btn_fechar() const { return btn_fechar_; }
    QPushButton* btn_cancelar() const { return btn_cancelar_; }
    QPushButton* btn_minimizar() const { return btn_minimizar_; }

public slots:
    // Closing the dialog any other way is "Cancelar".
    void reject() override;

private:
    Actions actions_;
    QPushButton* btn_fechar_;
    QPushButton* btn_cancelar_;
    QPushButton* btn_minimizar_;
};

}  // namespace orvanta
