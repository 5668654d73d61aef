#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace orvanta {

// The local socket (a named pipe on Windows) through which a later window start asks the
// running window to come forward. Its name derives from the working folder alone (canonical,
// and without case on Windows), so every start in one folder meets the same name whoever starts
// it and whatever its environment.
QString instance_server_name(const QString& working_folder, bool windows);

// The window's half of "one agent per working folder" (the folder lock itself lives in the
// platform layer and holds for every mode): the running window listens on the folder's socket,
// and a later window start asks it to show itself; --close-running (an installer about to
// replace the program) asks it to quit.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Request { Show, Quit };

    explicit SingleInstance(QString server_name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // One attempt to send the running window a request; true when it took it.
    bool ask_running_agent(Request request = Request::Show);

    // Starts answering later starts. Call once this process holds the folder.
    void listen();

    // From now on a later start brings window to the front, and a quit request runs quit (while
    // the window lives). Nothing is logged for either.
    void serve(QWidget* window, std::function<void()> quit = {});

    // Stops answering (the destructor does the same; this is for a process that leaves without
    // running destructors).
    void release();

private:
    void on_connection();

    QString server_name_;
    QLocalServer server_;
    QPointer<QWidget> window_;
    std::function<void()> quit_;
};

// Shows, raises and activates window, restoring it when minimized.
void bring_to_front(QWidget* window);

}  // namespace orvanta
