#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "builds/build_profile.h"
#include "support/real_pause_clock.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"

namespace orvanta::testing {

// The line that names the suite's own trap proxy (ui_test_main sets it for every window): it
// says nothing about a case, and the console checks look past it. On Linux the proxy comes from
// the environment; under Wine, WinHTTP hands the same variable over as the machine's proxy.
inline bool is_trap_proxy_line(const std::string& message) {
    return message.starts_with("Proxy: http://127.0.0.1:9 (") || message == "sem proxy";
}

inline void process_events() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until done() holds or a few seconds have passed.
template <typename Predicate>
bool settles(Predicate done, int limit_ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return done();
}

class NoFolderDialog final : public FolderDialog {
public:
    QString choose(QWidget*, const QString&) override { return {}; }
};

// The agent on its window over a temp folder: an empty watch folder, a service address nothing
// answers on, and an interval of an hour, with pauses that really pass (a second per step).
class AgentWindowTest : public ::testing::Test {
protected:
    void start(bool has_tray = false) {
        std::filesystem::create_directories(dir / "xml");
        const nlohmann::ordered_json record = {{"api_url", "http://127.0.0.1:9/api/upload-xml"},
                                               {"watch_folder", (dir / "xml").string()},
                                               {"interval_seconds", "3600"},
                                               {"db_file", (dir / "sync_state.db").string()},
                                               {"contador_data", "2026-12-15"},
                                               {"ultima_verificacao_update", "2026-12-15 09:00:00"}};
        write_file(dir / CONFIG_FILE, record.dump());
        root = new AgentWindow;
        AgentSetup setup{dir / CONFIG_FILE,           *platform,       pause_clock ? *pause_clock : clock,
                         chooser ? *chooser : dialog, current_build(), timeouts};
        setup.has_tray = has_tray;
        agent = std::make_unique<SyncAgentGUI>(root.data(), setup);
        root->show();
        // The update check the agent starts with logs its line before the test goes on.
        agent->startup_update_check().wait();
        process_events();
    }

    void TearDown() override {
        // The agent first: its end stops and waits for a monitoring thread that may still run.
        agent.reset();
        delete root.data();
    }

    const MainWindowWidgets& w() const { return agent->widgets(); }

    // The console's lines without their time stamps.
    std::vector<std::string> console_messages() const {
        std::vector<std::string> out;
        if (!root) return out;
        for (const QString& line : w().log_area->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            out.push_back(line.mid(22).toStdString());
        }
        return out;
    }

    // Starts monitoring and waits for its first scan (of the empty watch folder) to end; the
    // next cycle is an hour away, so the console stays quiet from then on.
    void start_monitoring_and_scan() {
        ASSERT_FALSE(agent->runtime().monitoring_on());
        w().btn_toggle_loop->click();
        ASSERT_TRUE(agent->runtime().monitoring_on());
        ASSERT_TRUE(settles([&] {
            const auto lines = console_messages();
            return std::find(lines.begin(), lines.end(),
                             "Varredura finalizada. Escaneados: 0 | Enviados: 0") != lines.end();
        }));
    }

    bool window_destroyed() {
        return settles([&] { return root.isNull(); });
    }

    TempDir dir;
    AgentTimeouts timeouts = test_agent_timeouts();  // a test may change them before start()
    FixedClock time = make_fixed_clock();
    RealPauseClock clock{time};
    const Clock* pause_clock = nullptr;  // instead of `clock` when a test sets it before start()
    std::unique_ptr<Platform> platform = make_native_platform(dir / "secret");
    NoFolderDialog dialog;
    FolderDialog* chooser = nullptr;  // instead of `dialog` when a test sets it before start()
    QPointer<AgentWindow> root;
    std::unique_ptr<SyncAgentGUI> agent;
};

}  // namespace orvanta::testing
