// One agent per working folder, tried with real agent processes (offscreen) started in temp
// folders, in every mode and with differing environments.
#include "ui/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <memory>

#include "builds/build_profile.h"
#include "platform/folder_lock.h"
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
    AgentProcess(const fs::path& folder, const QProcessEnvironment& environment,
                 const QStringList& arguments = {}) {
        process_.setProgram(QStringLiteral(ORVANTA_AGENT_EXE));
        process_.setArguments(arguments);
        process_.setWorkingDirectory(q(folder));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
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
    // Ended by itself with this exit code.
    bool left_with(int code) const {
        return process_.state() == QProcess::NotRunning && process_.error() != QProcess::FailedToStart &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == code;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    std::string standard_error() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
};

// Whether an agent answers on the folder's socket (the probe sends nothing, so the agent
// does nothing but drop the connection later).
bool answers(const QString& server_name) {
    QLocalSocket socket;
    socket.connectToServer(server_name);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

class OneAgentPerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A runtime folder is private to its user.
        for (const fs::path& folder : {runtime.path(), other_runtime.path()})
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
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
    QString address_of(const fs::path& folder) const { return instance_server_name(q(folder), windows); }

    std::unique_ptr<AgentProcess> start_agent(const fs::path& folder, const QStringList& arguments = {}) {
        return std::make_unique<AgentProcess>(folder, environment, arguments);
    }

    // The same start as another user would make it: every variable that once keyed the lock
    // differs.
    std::unique_ptr<AgentProcess> start_agent_elsewhere(const fs::path& folder,
                                                        const QStringList& arguments = {}) {
        QProcessEnvironment other = environment;
        other.insert(QStringLiteral("XDG_RUNTIME_DIR"), q(other_runtime.path()));
        other.insert(QStringLiteral("HOME"), q(other_home.path()));
        other.insert(QStringLiteral("USER"), QStringLiteral("outra-pessoa"));
        other.insert(QStringLiteral("LOGNAME"), QStringLiteral("outra-pessoa"));
        other.insert(QStringLiteral("USERNAME"), QStringLiteral("outra-pessoa"));
        for (const char* profile : {"USERPROFILE", "APPDATA", "LOCALAPPDATA"})
            other.insert(QString::fromLatin1(profile), q(other_home.path()));
        return std::make_unique<AgentProcess>(folder, other, arguments);
    }

    testing::TempDir work;
    testing::TempDir runtime;
    testing::TempDir home;
    testing::TempDir other_runtime;
    testing::TempDir other_home;
    QProcessEnvironment environment;
    const bool windows = make_native_platform(home / "secret")->is_windows();

private:
    QByteArray saved_runtime_;
};

TEST(InstanceServerName, OneFolderOneNameWhateverTheEnvironment) {
    testing::TempDir dir;
    fs::create_directories(dir / "agente");
    const QString folder = q(dir / "agente");
    const QString name = instance_server_name(folder, false);
    EXPECT_TRUE(name.startsWith("/tmp/orvanta-sync-")) << name.toStdString();

    for (const QString& same : {folder + "/", folder + "/./", q(dir / "agente" / ".." / "agente")})
        EXPECT_EQ(instance_server_name(same, false), name) << same.toStdString();
    EXPECT_NE(instance_server_name(q(dir.path()), false), name);

    // Nothing of the environment goes into it.
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray saved_user = qgetenv("USER");
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    qputenv("USER", "outra-pessoa");
    EXPECT_EQ(instance_server_name(folder, false), name);
    qputenv("XDG_RUNTIME_DIR", saved_runtime);
    qputenv("USER", saved_user);

    // Windows: a named pipe, and one folder whatever the case of its letters.
    const QString windows = instance_server_name("C:/Orvanta/Agente", true);
    EXPECT_TRUE(windows.startsWith("orvanta-sync-"));
    EXPECT_EQ(instance_server_name("c:/orvanta/AGENTE", true), windows);
}

TEST(InstanceServerName, ALinkToTheFolderNamesTheFolderItself) {
    testing::TempDir dir;
    fs::create_directories(dir / "agente");
    try {
        fs::create_symlink(dir / "agente", dir / "atalho");
    } catch (const fs::filesystem_error&) {
        // Windows grants symbolic links to some accounts only, and Wine to none.
        GTEST_SKIP() << "this system refuses symbolic links";
    }
    for (const bool windows : {false, true})
        EXPECT_EQ(instance_server_name(q(dir / "atalho"), windows),
                  instance_server_name(q(dir / "agente"), windows));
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
    FolderLock lock;
    ASSERT_EQ(lock.try_take(folder_a(), "window"), FolderLock::Outcome::Taken);
    SingleInstance instance(address_of(folder_a()));
    instance.listen();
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
    const QString address = address_of(folder_a());
    auto killed = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return answers(address); }));
    killed->kill();
    ASSERT_TRUE(fs::exists(folder_a() / FolderLock::LOCK_FILE)) << "the killed agent's lock stays behind";
    // A POSIX socket stays as a file; a Windows pipe ends with the last process that has it open.
    if (!windows) {
        ASSERT_TRUE(fs::exists(address.toStdString())) << "so does its socket";
    }
    ASSERT_FALSE(answers(address));

    auto next = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return answers(address); })) << "the next agent does not take over the folder";
    EXPECT_TRUE(next->running());
}

// The moment two starts race for: one agent has taken the folder and is not answering yet.
TEST_F(OneAgentPerFolder, AStartMeetingAnAgentStillStartingWaitsForItAndLeaves) {
    const QString address = address_of(folder_a());
    // Locked, its mode not written yet.
    FolderLock starting;
    ASSERT_EQ(starting.try_take(folder_a(), ""), FolderLock::Outcome::Taken);

    auto second = start_agent(folder_a());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(second->running()) << "it waits for the starting agent's answer";

    QLocalServer server;
    QLocalServer::removeServer(address);
    ASSERT_TRUE(server.listen(address));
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
    const QString address = address_of(folder_a());
    auto leaving = std::make_unique<FolderLock>();
    ASSERT_EQ(leaving->try_take(folder_a(), "window"), FolderLock::Outcome::Taken);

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

// Whether the process left with the refusal: exit code 3 and one line naming the folder (a
// Windows program's text output ends its lines with CR LF).
void expect_refused(AgentProcess& process, const fs::path& folder, bool windows) {
    ASSERT_TRUE(process.ends_within(10000)) << "the refused start keeps running";
    EXPECT_TRUE(process.left_with(3));
    EXPECT_EQ(process.standard_error(), "OrvantaSync: ja existe um agente em execucao na pasta " +
                                            fs::canonical(folder).string() + (windows ? "\r\n" : "\n"));
}

TEST_F(OneAgentPerFolder, AHeadlessAgentRefusesEveryOtherStartInItsFolderWhateverTheEnvironment) {
    auto headless = start_agent(folder_a(), {QStringLiteral("--headless")});
    ASSERT_TRUE(settles([&] { return fs::exists(folder_a() / "logs"); })) << headless->standard_error();

    auto window = start_agent_elsewhere(folder_a());
    expect_refused(*window, folder_a(), windows);
    auto second = start_agent_elsewhere(folder_a(), {QStringLiteral("--headless")});
    expect_refused(*second, folder_a(), windows);
    auto once = start_agent_elsewhere(folder_b(), {QStringLiteral("--once"), QStringLiteral("update"),
                                                   QStringLiteral("--workdir"), q(folder_a())});
    expect_refused(*once, folder_a(), windows);
    EXPECT_TRUE(headless->running());

    auto other_folder = start_agent_elsewhere(folder_b(), {QStringLiteral("--headless")});
    QThread::msleep(500);
    EXPECT_TRUE(other_folder->running()) << "another folder has its own agent";
}

TEST_F(OneAgentPerFolder, AWindowRefusesHeadlessAndBringsItselfForwardToAnotherWindow) {
    auto window = start_agent(folder_a());
    ASSERT_TRUE(settles([&] { return answers(address_of(folder_a())); }));

    auto headless = start_agent_elsewhere(folder_a(), {QStringLiteral("--headless")});
    expect_refused(*headless, folder_a(), windows);

    auto second_window = start_agent_elsewhere(folder_a());
    ASSERT_TRUE(second_window->ends_within(10000));
    EXPECT_TRUE(second_window->left_with_status_0());
    EXPECT_TRUE(window->running());
}

}  // namespace
}  // namespace orvanta
