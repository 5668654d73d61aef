/*
 * Puts an icon with a two-item menu in the notification area and turns clicks into the two
 * callbacks in Actions. The picture is converted from plain pixels once, while the icon is built.
 * Both callbacks are called unchecked, so the creator has to supply both.
 */
#include "ui/tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/tray_icon_image.h"

namespace orvanta {

QImage tray_icon_image() {
    const TrayIconPixels pixels = tray_icon_pixels();
    QImage image(kTrayIconSize, kTrayIconSize, QImage::Format_RGBA8888);
    for (int y = 0; y < kTrayIconSize; ++y) {
        for (int x = 0; x < kTrayIconSize; ++x) {
            // Pixels are stored row by row: x 16, y 18 is element 18 * 64 + 16 = 1168.
            const Rgba p = pixels[y * kTrayIconSize + x];
            image.setPixelColor(x, y, QColor(p.r, p.g, p.b, p.a));
        }
    }
    return image;
}

TrayIcon::TrayIcon(QObject* parent, Actions actions)
    : QObject(parent), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
    restore_ = menu_->addAction(QStringLiteral("Restaurar Orvanta"));
    menu_->setDefaultAction(restore_);
    menu_->addSeparator();
    quit_ = menu_->addAction(QStringLiteral("Sair"));
    connect(restore_, &QAction::triggered, this, [this] { actions_.restore(); });
    connect(quit_, &QAction::triggered, this, [this] { actions_.quit(); });

    icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(tray_icon_image())), this);
    icon_->setObjectName(QStringLiteral("orvanta"));
    icon_->setToolTip(QStringLiteral("Orvanta Sync"));
    icon_->setContextMenu(menu_.get());
    // Activating the icon itself runs the menu's default item.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are left alone, so a right click opens the menu without also restoring the
        // window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) actions_.restore();
    });
    icon_->show();
}

// Left to QObject, the child icon would be deleted only after the member menu_ was gone.
TrayIcon::~TrayIcon() {
    // The icon goes before the menu it refers to.
    delete icon_;
}

void TrayIcon::stop() {
    icon_->hide();
}

}  // namespace orvanta
