#pragma once

#include <QWidget>
#include <functional>

namespace orvanta {

// The main window. A close request (the title bar's close box, Alt+F4) is handed to the agent,
// which decides what closing means; the window itself never closes on its own.
class AgentWindow final : public QWidget {
    Q_OBJECT

public:
    using CloseHandler = std::function<void()>;

    explicit AgentWindow(QWidget* parent = nullptr) : QWidget(parent) {}

    void set_close_handler(CloseHandler handler) { close_handler_ = std::move(handler); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CloseHandler close_handler_;
};

}  // namespace orvanta
