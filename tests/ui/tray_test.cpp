#include "ui/tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "ui/agent_fixture.h"
#include "ui/close_dialog.h"
#include "ui/tray_icon_image.h"

namespace orvanta {
namespace {

using testing::AgentWindowTest;
using testing::process_events;
using testing::settles;

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kBlue{0x21, 0x96, 0xF3, 0xFF};
constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 0xFF};

// The first blue column of each row of the rounded square, worked out by hand: a pixel of a
// corner belongs to the square when its centre is within 10 pixels of the corner circle's
// centre, 10 pixels in from the square's outer edges. Rows 2 to 11 from the top; the bottom
// rows mirror them, and every row is symmetric left to right.
constexpr int kCornerRowStart[10] = {9, 7, 5, 4, 4, 3, 3, 2, 2, 2};

Rgba expected_pixel(int x, int y) {
    const bool white =
        (x >= 16 && x <= 18 && y >= 18 && y <= 46) || (x >= 16 && x <= 36 && y >= 28 && y <= 30);
    if (white) return kWhite;
    if (y < 2 || y > 61) return kClear;
    const int from_edge = std::min(y, 63 - y);  // 2 for the outermost rows
    const int first = from_edge < 12 ? kCornerRowStart[from_edge - 2] : 2;
    return x >= first && x <= 63 - first ? kBlue : kClear;
}

TEST(TrayIconImage, EveryPixelFollowsTheDrawing) {
    const TrayIconPixels pixels = tray_icon_pixels();
    int wrong = 0;
    for (int y = 0; y < kTrayIconSize; ++y) {
        for (int x = 0; x < kTrayIconSize; ++x) {
            if (!(pixels[y * kTrayIconSize + x] == expected_pixel(x, y))) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The blue square is 60 pixels wide along its middle; its corners' own pixels are rounded off.
    EXPECT_EQ(pixels[30 * 64 + 2], kBlue);
    EXPECT_EQ(pixels[30 * 64 + 61], kBlue);
    EXPECT_EQ(pixels[2 * 64 + 2], kClear);
    EXPECT_EQ(pixels[61 * 64 + 61], kClear);

    const QImage image = tray_icon_image();
    ASSERT_EQ(image.size(), QSize(64, 64));
    for (int y = 0; y < kTrayIconSize; ++y) {
        for (int x = 0; x < kTrayIconSize; ++x) {
            const Rgba p = pixels[y * kTrayIconSize + x];
            ASSERT_EQ(image.pixelColor(x, y), QColor(p.r, p.g, p.b, p.a)) << x << ", " << y;
        }
    }
}

class Tray : public AgentWindowTest {
protected:
    void minimize() {
        root->close();
        process_events();
        ASSERT_NE(agent->close_dialog(), nullptr);
        agent->close_dialog()->btn_minimizar()->click();
        process_events();
    }
};

TEST_F(Tray, MinimizarHidesTheWindowBehindAnIconAndRestoreBringsItBack) {
    start(/*has_tray=*/true);
    start_monitoring_and_scan();

    minimize();
    EXPECT_FALSE(root->isVisible());
    EXPECT_FALSE(root->isMinimized()) << "hidden, not on the taskbar";
    QPointer<TrayIcon> tray = agent->tray_icon();
    ASSERT_FALSE(tray.isNull());
    QSystemTrayIcon* icon = tray->icon();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->objectName().toStdString(), "orvanta");
    EXPECT_EQ(icon->toolTip().toStdString(), "Orvanta Sync");
    EXPECT_EQ(icon->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_RGBA8888),
              tray_icon_image().convertToFormat(QImage::Format_RGBA8888));
    const QList<QAction*> items = icon->contextMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text().toStdString(), "Restaurar Orvanta");
    EXPECT_EQ(icon->contextMenu()->defaultAction(), items[0]);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text().toStdString(), "Sair");
    EXPECT_EQ(console_messages().back(), "Minimizado para a bandeja do sistema.");
    EXPECT_TRUE(agent->runtime().monitoring_on()) << "monitoring goes on";

    items[0]->trigger();
    EXPECT_TRUE(settles([&] { return tray.isNull() && root->isVisible(); })) << "the icon is gone";
    EXPECT_EQ(agent->tray_icon(), nullptr);
    EXPECT_FALSE(root->isMinimized());
    process_events();
    EXPECT_EQ(console_messages().back(), "Aplicativo restaurado.");
    EXPECT_TRUE(agent->runtime().monitoring_on());

    // Each restore destroys the icon; minimizing again makes a fresh one, and activating the
    // icon itself restores as the default item does.
    minimize();
    QPointer<TrayIcon> second = agent->tray_icon();
    ASSERT_FALSE(second.isNull());
    EXPECT_FALSE(root->isVisible());
    emit second->icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(settles([&] { return second.isNull() && root->isVisible(); }));
    process_events();
    EXPECT_EQ(console_messages().back(), "Aplicativo restaurado.");
}

TEST_F(Tray, TraySairEndsTheAgentWhileTheWindowIsHidden) {
    start(/*has_tray=*/true);
    start_monitoring_and_scan();
    minimize();
    QPointer<TrayIcon> tray = agent->tray_icon();
    ASSERT_FALSE(tray.isNull());
    tray->quit_action()->trigger();
    EXPECT_FALSE(agent->runtime().monitoring_on());
    EXPECT_TRUE(window_destroyed());
    EXPECT_TRUE(tray.isNull());
}

TEST_F(Tray, SairButtonTakesAnIconAwayWithTheWindow) {
    start(/*has_tray=*/true);
    minimize();
    QPointer<TrayIcon> tray = agent->tray_icon();
    ASSERT_FALSE(tray.isNull());
    QSystemTrayIcon* icon = tray->icon();
    EXPECT_TRUE(icon->isVisible());
    // The button is out of reach while the window is hidden; the operation behind it is not.
    agent->confirm_sair();
    EXPECT_FALSE(icon->isVisible()) << "taken out of the notification area at once";
    EXPECT_EQ(agent->tray_icon(), nullptr);
    EXPECT_TRUE(window_destroyed());
}

}  // namespace
}  // namespace orvanta
