#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace orvanta {

namespace {

// The one request a later start sends.
constexpr char kShowRequest[] = "show\n";
constexpr qint64 kLongestRequest = 64;
// A connection that sends nothing useful is dropped after this long.
constexpr int kIdleConnectionMs = 2000;

QString current_user(const QString& runtime_dir) {
    for (const char* name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    // Without those (a service, a bare container) the owner of the private runtime folder
    // stands for the user.
    return QString::number(QFileInfo(runtime_dir).ownerId());
}

QString runtime_folder(bool windows) {
    // On POSIX the runtime location is private to the user (mode 0700), so nobody else can
    // take the socket's name or read the lock; Windows has no such folder, its temp folder is
    // already per user.
    QString folder = windows ? QString() : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder;
}

}  // namespace

InstanceAddress instance_address(const QString& working_folder, const QString& user,
                                 const QString& runtime_dir, bool windows) {
    const QFileInfo info(working_folder);
    QString folder = info.canonicalFilePath();
    if (folder.isEmpty()) folder = QDir::cleanPath(info.absoluteFilePath());
    // Windows file names ignore case: C:\Agente and c:\agente are one folder.
    if (windows) folder = folder.toCaseFolded();
    const QByteArray key = (user + QChar(u'\0') + folder).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
    const QString name = QStringLiteral("orvanta-sync-") + digest;
    const QString base = QDir(runtime_dir).filePath(name);
    return {base + QStringLiteral(".lock"), windows ? name : base};
}

InstanceAddress instance_address(const QString& working_folder, bool windows) {
    const QString runtime_dir = runtime_folder(windows);
    return instance_address(working_folder, current_user(runtime_dir), runtime_dir, windows);
}

SingleInstance::SingleInstance(InstanceAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address)), lock_(address_.lock_file) {
    // Held for the agent's whole life: never stale by age, only when its process is gone.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::release() {
    server_.close();
    if (lock_.isLocked()) lock_.unlock();
}

SingleInstance::Start SingleInstance::claim(std::chrono::milliseconds answer_wait) {
    QDir().mkpath(QFileInfo(address_.lock_file).absolutePath());
    const QDeadlineTimer deadline(answer_wait);
    for (;;) {
        // Taking the lock is atomic, so of two agents started at the same moment exactly one
        // gets it. A lock left by a killed agent names a process that no longer runs and is
        // taken over.
        if (lock_.tryLock(0)) {
            // An agent still answering here would be one whose lock file was removed under it;
            // it keeps the folder.
            if (ask_running_agent()) {
                lock_.unlock();
                return Start::AlreadyRunning;
            }
            listen();
            return Start::Run;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            // The lock file cannot be written at all: better one agent too many than none.
            std::fprintf(stderr, "OrvantaSync: trava de pasta indisponivel em %s\n",
                         qPrintable(QDir::toNativeSeparators(address_.lock_file)));
            return Start::Run;
        }
        // Another agent holds the folder. It may still be starting (not listening yet), or on
        // its way out (as when an update restarts the agent): ask again, or take the folder
        // once it is free.
        if (ask_running_agent() || deadline.hasExpired()) return Start::AlreadyRunning;
        QThread::msleep(50);
    }
}

bool SingleInstance::ask_running_agent() {
    QLocalSocket socket;
    socket.connectToServer(address_.server_name);
    if (!socket.waitForConnected(500)) return false;
    socket.write(kShowRequest);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return true;
}

void SingleInstance::listen() {
    // Holding the lock means no agent serves this name: a socket file still there was left by
    // a killed one.
    QLocalServer::removeServer(address_.server_name);
    if (!server_.listen(address_.server_name))
        std::fprintf(stderr, "OrvantaSync: %s\n", qPrintable(server_.errorString()));
}

void SingleInstance::serve(QWidget* window) {
    window_ = window;
}

void SingleInstance::on_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        auto read = [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kLongestRequest) return;
            const QByteArray request = socket->readLine(kLongestRequest);
            if (request == kShowRequest && window_) bring_to_front(window_);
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
