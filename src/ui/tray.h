#pragma once

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvanta {

// The agent's icon in the notification area while its window is hidden, with a menu to bring
// the window back or end the agent. It lives on the UI thread, as Qt's tray facility does, and
// its menu actions run there.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> restore;  // "Restaurar Orvanta", also activating the icon itself
        std::function<void()> quit;     // "Sair"
    };

    // Builds the picture, the menu and the icon, and shows the icon.
    TrayIcon(QObject* parent, Actions actions);
    ~TrayIcon() override;

    // Takes the icon out of the notification area.
    void stop();

    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }
    QAction* restore_action() const { return restore_; }
    QAction* quit_action() const { return quit_; }

private:
    Actions actions_;
    std::unique_ptr<QMenu> menu_;  // a top-level popup: it has no widget parent to own it
    QSystemTrayIcon* icon_;
    QAction* restore_;
    QAction* quit_;
};

// The tray icon's picture as an image.
QImage tray_icon_image();

}  // namespace orvanta
