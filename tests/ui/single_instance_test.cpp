// One agent per working folder, tried with real agent processes (offscreen) started in temp
// folders, each with its own private runtime folder so that nothing here meets a real agent.
#include "ui/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <memory>

#include "builds/build_profile.h"
#include "support/test_agent.h"
#include "sync_agent_gui/sync_agent_gui.h"
#include "ui/agent_window.h"
#include "ui/folder_dialog.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

template <typename Predicate>
bool settles(Predicate done, int limit_ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return done();
}

// An agent process started in a folder; killed at the end of the test if still running.
class AgentProcess {
public:
    AgentProcess(const fs::path& folder, const QProcessEnvironment& environment) {
        process_.setProgram(QStringLiteral(ORVANTA_AGENT_EXE));
        process_.setWorkingDirectory(q(folder));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
    }
    ~AgentProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // Still starting counts as running: only a process that has ended is not.
    bool running() { return process_.state() != QProcess::NotRunning; }
    // True when the process ended by itself within limit.
    bool ends_within(int limit_ms) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(limit_ms);
    }
    // Ended by itself, normally, with status 0 (a program that never started does not count).
    bool left_with_status_0() const {
        return process_.state() == QProcess::NotRunning && process_.error() != QProcess::FailedToStart &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// Whether an agent answers on the folder's socket (the probe sends nothing, so the agent
// does nothing but drop the connection later).
bool answers(const InstanceAddress& address) {
    QLocalSocket socket;
    socket.connectToServer(address.server_name);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

class OneAgentPerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A runtime folder is private to its user.
        fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
        saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().string().c_str());
        for (const fs::path& folder : {folder_a(), folder_b()}) {
            // Nothing the agent might reach on its own goes out of this machine.
            testing::write_file(folder / CONFIG_FILE, R"({"api_url": "http://127.0.0.1:9/api/upload-xml"})");
        }
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), q(runtime.path()));
        environment.insert(QStringLiteral("HOME"), q(home.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_runtime_); }

    fs::path folder_a() const { return work / "a"; }
    fs::path folder_b() const { return work / "b"; }
    InstanceAddress address_of(const fs::path& folder) const { return instance_address(q(folder), false); }

    std::unique_ptr<AgentProcess> start_agent(const fs::path& folder) {
        return std::make_unique<AgentProcess>(folder, environment);
    }

    testing::TempDir work;
    testing::TempDir runtime;
    testing::TempDir home;
    QProcessEnvironment environment;

private:
    QByteArray saved_runtime_;
};

TEST(InstanceAddress, OneFolderOneUserOneAddress) {
    testing::TempDir dir;
    fs::create_directories(dir / "agente");
    fs::create_symlink(dir / "agente", dir / "atalho");
    const QString folder = q(dir / "agente");
    const InstanceAddress address = instance_address(folder, "ana", "/run/user/1000", false);
    EXPECT_TRUE(address.server_name.startsWith("/run/user/1000/orvanta-sync-"));
    EXPECT_EQ(address.lock_file, address.server_name + ".lock");

    for (const QString& same :
         {folder + "/", folder + "/./", q(dir / "agente" / ".." / "agente"), q(dir / "atalho")})
        EXPECT_EQ(instance_address(same, "ana", "/run/user/1000", false).server_name, address.server_name)
            << same.toStdString();
    EXPECT_NE(instance_address(q(dir.path()), "ana", "/run/user/1000", false).server_name,
              address.server_name);
    EXPECT_NE(instance_address(folder, "bia", "/run/user/1000", false).server_name, address.server_name);

    // Windows: a named pipe, and one folder whatever the case of its letters.
    const InstanceAddress windows = instance_address("C:/Orvanta/Agente", "ana", "C:/Temp", true);
    EXPECT_TRUE(windows.server_name.startsWith("orvanta-sync-"));
    EXPECT_TRUE(windows.lock_file.startsWith("C:/Temp/orvanta-sync-"));
    EXPECT_EQ(instance_address("c:/orvanta/AGENTE", "ana", "C:/Temp", true).server_name, windows.server_name);
}

TEST_F(OneAgentPerFolder, ASecondStartBringsTheRunningWindowForwardAndLeaves) {
    // This process is the running agent, its window minimized.
    FixedClock clock = testing::make_fixed_clock();
    auto platform = make_native_platform(home / "secret");
    struct : FolderDialog {
        QString choose(QWidget*, const QString&) override { return {}; }
    } dialog;
    AgentWindow root;
    SyncAgentGUI agent(&root, AgentSetup{folder_a() / CONFIG_FILE, *platform, clock, dialog, current_build(),
                                         testing::test_agent_timeouts()});
    // The start-up update check has logged its line (a closed port) before the console is read.
    agent.startup_update_check().wait();
    SingleInstance instance(address_of(folder_a()));
    ASSERT_EQ(instance.claim(), SingleInstance::Start::Run);
    instance.serve(&root);
    root.show();
    root.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(root.isMinimized());
    ASSERT_TRUE(
        settles([&] { return agent.widgets().log_area->toPlainText().count(QLatin1Char('\n')) >= 2; }));
    const QString console = agent.widgets().log_area->toPlainText();

    auto second = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return !second->running(); })) << "the second agent keeps running";
    EXPECT_TRUE(second->left_with_status_0());

    EXPECT_TRUE(settles([&] { return !root.isMinimized() && root.isVisible(); }));
    EXPECT_TRUE(settles([&] { return QApplication::activeWindow() == &root; }));
    EXPECT_EQ(agent.widgets().log_area->toPlainText().toStdString(), console.toStdString())
        << "nothing is logged for it";
}

TEST_F(OneAgentPerFolder, OneAgentRunsPerFolderAndEachFolderHasOne) {
    auto first = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return answers(address_of(folder_a())); }));

    auto second = start_agent(folder_a());
    ASSERT_TRUE(second->ends_within(10000)) << "the second agent in the same folder keeps running";
    EXPECT_TRUE(second->left_with_status_0());
    EXPECT_TRUE(first->running());

    auto other = start_agent(folder_b());
    ASSERT_TRUE(settles([&] { return answers(address_of(folder_b())); }))
        << "an agent in another folder runs";
    EXPECT_TRUE(other->running());
    EXPECT_TRUE(first->running());
}

TEST_F(OneAgentPerFolder, WhatAKilledAgentLeftBehindDoesNotStopTheNext) {
    const InstanceAddress address = address_of(folder_a());
    auto killed = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return answers(address); }));
    killed->kill();
    ASSERT_TRUE(fs::exists(address.lock_file.toStdString())) << "the killed agent's lock stays behind";
    ASSERT_TRUE(fs::exists(address.server_name.toStdString())) << "so does its socket";
    ASSERT_FALSE(answers(address));

    auto next = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return answers(address); })) << "the next agent does not take over the folder";
    EXPECT_TRUE(next->running());
}

// The moment two starts race for: one agent has taken the folder and is not answering yet.
TEST_F(OneAgentPerFolder, AStartMeetingAnAgentStillStartingWaitsForItAndLeaves) {
    const InstanceAddress address = address_of(folder_a());
    QLockFile starting(address.lock_file);
    starting.setStaleLockTime(0);
    ASSERT_TRUE(starting.tryLock(0));

    auto second = start_agent(folder_a());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(second->running()) << "it waits for the starting agent's answer";

    QLocalServer server;
    ASSERT_TRUE(server.listen(address.server_name));
    QByteArray request;
    ASSERT_TRUE(settles([&] {
        if (QLocalSocket* peer = server.nextPendingConnection()) {
            peer->waitForReadyRead(1000);
            request = peer->readAll();
        }
        return !request.isEmpty();
    }));
    EXPECT_EQ(request.toStdString(), "show\n");
    ASSERT_TRUE(second->ends_within(10000));
    EXPECT_TRUE(second->left_with_status_0());
}

// As when an update restarts the agent: the old one still holds the folder for a moment.
TEST_F(OneAgentPerFolder, AStartWhileTheRunningAgentLeavesTakesTheFolderOver) {
    const InstanceAddress address = address_of(folder_a());
    auto leaving = std::make_unique<QLockFile>(address.lock_file);
    leaving->setStaleLockTime(0);
    ASSERT_TRUE(leaving->tryLock(0));

    auto next = start_agent(folder_a());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    leaving.reset();  // the old agent is gone

    ASSERT_TRUE(settles([&] { return answers(address); })) << "the new agent does not take the folder";
    QThread::msleep(300);
    EXPECT_TRUE(next->running());
}

TEST_F(OneAgentPerFolder, TwoStartsAtTheSameMomentLeaveOneAgent) {
    for (int round = 0; round < 2; ++round) {
        auto one = start_agent(folder_a());
        auto two = start_agent(folder_a());
        ASSERT_TRUE(settles([&] { return !one->running() || !two->running(); })) << "round " << round;
        AgentProcess& gone = one->running() ? *two : *one;
        EXPECT_TRUE(gone.left_with_status_0());
        EXPECT_TRUE(settles([&] { return answers(address_of(folder_a())); }));
        QThread::msleep(300);
        EXPECT_TRUE(one->running() || two->running()) << "round " << round << ": neither agent runs";
    }
}

}  // namespace
}  // namespace orvanta
