#include "sync_agent_gui/run_agent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "agent/agent_startup.h"
#include "builds/build_profile.h"
#include "hosts/instance_claim.h"
#include "platform/folder_lock.h"
#include "platform/system_clock.h"
#include "platform/utf8_path.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"
#include "ui/qt_translations.h"
#include "ui/single_instance.h"

namespace orvanta {

namespace {

// Whether this executable was built to use a tray icon (the ORVANTA_TRAY option).
constexpr bool kTrayOption = ORVANTA_TRAY_OPTION;

}  // namespace

bool ask_window_to_quit(const std::filesystem::path& folder) {
    // The local socket wants an application for its events; --close-running has none yet.
    static int argc = 1;
    static char name[] = "OrvantaSync";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    auto platform = make_native_platform(default_secret_dir());
    SingleInstance instance(
        instance_server_name(QString::fromStdString(path_to_utf8(folder)), platform->is_windows()));
    return instance.ask_running_agent(SingleInstance::Request::Quit);
}

void run_agent(int argc, char* argv[], const BuildProfile& profile, RunMode run_mode) {
    QApplication app(argc, argv);
    // Texts without a font of their own use the system face at 9 points, the size desktop
    // forms on Windows are drawn in; a larger default would not fit the form in its window.
    QFont base = QApplication::font();
    base.setPointSize(9);
    QApplication::setFont(base);
    // Only the main window's destruction ends the agent: hiding it behind the tray icon, or
    // closing the close dialog over it, must not.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool has_tray = kTrayOption && QSystemTrayIcon::isSystemTrayAvailable();

    auto platform = make_native_platform(default_secret_dir(), run_mode);
    // One agent per working folder, whatever mode it runs in: a second start would upload the
    // same files again and overwrite the counters. A second window brings the running one
    // forward instead; an agent without a window holding the folder refuses the start.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    SingleInstance instance(instance_server_name(QDir::currentPath(), platform->is_windows()));
    FolderLock folder_lock;
    switch (
        claim_folder(folder_lock, folder, {kWindowHolder, [&] { return instance.ask_running_agent(); }})) {
        case Claim::Run:
            instance.listen();
            break;
        case Claim::BroughtForward:
            std::fflush(nullptr);
            std::_Exit(0);
        case Claim::Refused:
            std::fprintf(stderr, "%s\n", refusal_line(folder, folder_lock).c_str());
            std::fflush(nullptr);
            std::_Exit(kFolderTaken);
    }
    install_qt_portuguese(&app);

    SystemClock clock(*platform);
    QtFolderDialog folder_dialog;

    auto* root = new AgentWindow;
    // Every way out destroys the window; that is what ends the event loop.
    QObject::connect(root, &QObject::destroyed, &app, &QApplication::quit);
    auto* agent = new SyncAgentGUI(
        root, AgentSetup{CONFIG_FILE, *platform, clock, folder_dialog, profile, AgentTimeouts{}, has_tray});
    instance.serve(root, [agent] { agent->quit_on_request(); });
    // Larger than the agent's 700 by 600 where the fonts make the form larger, within the screen.
    root->resize(opening_window_size(root, agent->widgets()));
    root->show();

    const int status = app.exec();

    // The window is gone; the runtime's threads end between two files, a request under way
    // abandoned within half a second. One that still has not ended must not keep the process
    // alive past the two seconds a stop may take: it is left where it stands, which leaves
    // nothing half-written and at worst sends one file again next time. The agent is not torn
    // down under it.
    stop_within_bound(agent->core(), agent->runtime());
    instance.release();
    folder_lock.release();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace orvanta
