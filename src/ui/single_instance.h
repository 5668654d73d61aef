#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace orvanta {

// The local socket (a named pipe on Windows) through which a later window start asks the
// running window to come forward. Its name derives from the working folder alone (canonical,
// and without case on Windows), so every start in one folder meets the same name whoever starts
// it and whatever its environment.
QString instance_server_name(const QString& working_folder, bool windows);

// The window's half of "one agent per working folder" (the folder lock itself lives in the
// platform layer and holds for every mode): the running window listens on the folder's socket,
// and a later window start asks it to show itself.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString server_name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // One attempt to send the running window the request to show itself; true when it took it.
    bool ask_running_agent();

    // Starts answering later starts. Call once this process holds the folder.
    void listen();

    // From now on a later start brings window to the front. Nothing is logged for it.
    void serve(QWidget* window);

    // Stops answering (the destructor does the same; this is for a process that leaves without
    // running destructors).
    void release();

private:
    void on_connection();

    QString server_name_;
    QLocalServer server_;
    QPointer<QWidget> window_;
};

// Shows, raises and activates window, restoring it when minimized.
void bring_to_front(QWidget* window);

}  // namespace orvanta
