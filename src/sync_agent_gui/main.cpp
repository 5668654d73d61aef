#include <QApplication>
#include <QFont>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/system_clock.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/folder_dialog.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Texts without a font of their own use the system face at 9 points, the size desktop
    // forms on Windows are drawn in; a larger default would not fit the form in its window.
    QFont base = QApplication::font();
    base.setPointSize(9);
    QApplication::setFont(base);

    auto platform = orvanta::make_native_platform(orvanta::default_secret_dir());
    orvanta::SystemClock clock(*platform);
    orvanta::QtFolderDialog folder_dialog;

    auto* root = new QWidget;
    root->setAttribute(Qt::WA_DeleteOnClose);
    auto* agent =
        new orvanta::SyncAgentGUI(root, orvanta::AgentSetup{orvanta::CONFIG_FILE, *platform, clock,
                                                            folder_dialog, orvanta::Variant::Current});
    root->show();

    const int status = app.exec();

    // Workers may still be running; they must not keep the process alive, and tearing down
    // objects under their feet would be worse than leaving at once. The configuration is
    // always written by atomic replace, so nothing on disk is left half-written.
    (void)agent;
    std::fflush(nullptr);
    std::_Exit(status);
}
