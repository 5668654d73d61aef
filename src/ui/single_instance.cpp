#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace orvanta {

namespace {

// The requests a later start sends.
constexpr char kShowRequest[] = "show\n";
constexpr char kQuitRequest[] = "quit\n";
constexpr qint64 kLongestRequest = 64;
// A connection that sends nothing useful is dropped after this long.
constexpr int kIdleConnectionMs = 2000;

}  // namespace

QString instance_server_name(const QString& working_folder, bool windows) {
    const QFileInfo info(working_folder);
    QString folder = info.canonicalFilePath();
    if (folder.isEmpty()) folder = QDir::cleanPath(info.absoluteFilePath());
    // Windows file names ignore case: C:\Agente and c:\agente are one folder.
    if (windows) folder = folder.toCaseFolded();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString name = QStringLiteral("orvanta-sync-") + digest;
    // A bare name would land in the folder TMPDIR names, which differs between environments;
    // the POSIX socket sits at one fixed place instead. Windows pipes have one namespace.
    return windows ? name : QStringLiteral("/tmp/") + name;
}

SingleInstance::SingleInstance(QString server_name, QObject* parent)
    : QObject(parent), server_name_(std::move(server_name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::release() {
    server_.close();
}

bool SingleInstance::ask_running_agent(Request request) {
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(500)) return false;
    socket.write(request == Request::Quit ? kQuitRequest : kShowRequest);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

void SingleInstance::listen() {
    // Holding the folder means no agent serves this name: a socket file still there was left by
    // a killed one.
    QLocalServer::removeServer(server_name_);
    if (!server_.listen(server_name_))
        std::fprintf(stderr, "OrvantaSync: %s\n", qPrintable(server_.errorString()));
}

void SingleInstance::serve(QWidget* window, std::function<void()> quit) {
    window_ = window;
    quit_ = std::move(quit);
}

void SingleInstance::on_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        auto read = [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kLongestRequest) return;
            const QByteArray request = socket->readLine(kLongestRequest);
            if (request == kShowRequest && window_) bring_to_front(window_);
            // Once the window is gone the agent is already on its way out.
            if (request == kQuitRequest && window_ && quit_) quit_();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The request may have arrived with the connection.
        read();
    }
}

void bring_to_front(QWidget* window) {
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace orvanta
