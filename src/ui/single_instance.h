#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>

class QWidget;

namespace orvanta {

// Where the agent of one user in one working folder keeps its lock and answers later starts.
struct InstanceAddress {
    QString lock_file;    // held for the agent's whole life
    QString server_name;  // the local socket (a named pipe on Windows) a later start talks to
};

// The address for working_folder: its canonical absolute path and the user's name, hashed.
// runtime_dir is the user's private folder for runtime files (lock, and on POSIX the socket);
// on Windows the socket is a named pipe, restricted to the user.
InstanceAddress instance_address(const QString& working_folder, const QString& user,
                                 const QString& runtime_dir, bool windows);

// The same with this process's user and runtime folder.
InstanceAddress instance_address(const QString& working_folder, bool windows);

// One agent per working folder. The first start holds a lock file for its whole life and
// listens on a local socket; a later start in the same folder finds the lock held, asks the
// running agent to show its window and leaves.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Start { Run, AlreadyRunning };

    explicit SingleInstance(InstanceAddress address, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Run: this process is the folder's agent (or the lock could not be used at all, in which
    // case the agent runs rather than not at all). AlreadyRunning: another agent holds the
    // folder and has been asked to show its window (or did not answer within answer_wait,
    // nor let the folder go).
    Start claim(std::chrono::milliseconds answer_wait = std::chrono::seconds(3));

    // From now on a later start brings window to the front. Nothing is logged for it.
    void serve(QWidget* window);

    // Gives the folder up: the socket is closed and the lock removed (the destructor does the
    // same; this is for a process that leaves without running destructors).
    void release();

private:
    // One attempt to send the running agent the request to show its window.
    bool ask_running_agent();
    void listen();
    void on_connection();

    InstanceAddress address_;
    QLockFile lock_;
    QLocalServer server_;
    QPointer<QWidget> window_;
};

// Shows, raises and activates window, restoring it when minimized.
void bring_to_front(QWidget* window);

}  // namespace orvanta
