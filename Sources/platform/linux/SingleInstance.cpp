#include "platform/linux/SingleInstance.h"

#include "platform/linux/InstanceSocket.h"

#include "stores/Paths.h"
#include "stores/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sagwerk {

namespace {

const QByteArray reopenMessage = QByteArray(InstanceSocket::reopenRequest);

using Clock = std::chrono::steady_clock;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QString runningLockPath, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
    , runningLockPath_(std::move(runningLockPath)) {}

SingleInstance::~SingleInstance() {
    const bool listening = server_ || listenFd_ >= 0;
    delete server_;
    if (listenFd_ >= 0)
        ::close(listenFd_);
    // Still under the lock, so no successor has bound its own socket yet.
    if (lockFd_ >= 0 && listening)
        ::unlink(QFile::encodeName(socketPath_).constData());
    if (lockFd_ >= 0)
        ::close(lockFd_);
    if (runningFd_ >= 0)
        ::close(runningFd_);
}

QString SingleInstance::defaultSocketPath() {
    return QFile::decodeName(QByteArray::fromStdString(InstanceSocket::socketPath()));
}

QString SingleInstance::defaultRunningLockPath() {
    return QFile::decodeName(QByteArray::fromStdString(InstanceSocket::runningLockPath()));
}

int SingleInstance::openLockFile(const QString& path) {
    // Close-on-exec: a child (the speech server) must not keep the lock alive
    // after we are gone.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SystemLog::write(QStringLiteral("sag-werk: cannot open the lock file %1: %2; running without it")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    struct stat info {};
    // In a folder others may write to, another user could have made the file first.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        SystemLog::write(
            QStringLiteral("sag-werk: the lock file %1 is not ours; running without it").arg(path));
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SingleInstance::takeLock() {
    // On a first start the data folder may not be there yet.
    const QString folder = QFileInfo(socketPath_).absolutePath();
    if (!QFileInfo(folder).isDir())
        Paths::ensurePrivateFolder(folder);
    lockFd_ = openLockFile(lockPath());
    return lockFd_ >= 0;
}

bool SingleInstance::listenOnSocket() {
    sockaddr_un address{};
    if (!InstanceSocket::address(QFile::encodeName(socketPath_).toStdString(), address)) {
        SystemLog::write(
            QStringLiteral("sag-werk: cannot listen on %1: the path is too long").arg(socketPath_));
        return false;
    }
    // We hold the lock, so whatever lies at the path was left by an instance that ended.
    ::unlink(address.sun_path);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return false;
    // Only our own user may connect, even in the shared /tmp.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(previous);
    if (!bound || ::listen(listenFd_, 8) != 0) {
        SystemLog::write(QStringLiteral("sag-werk: cannot listen on %1: %2")
                             .arg(socketPath_, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    return true;
}

SingleInstance::Start SingleInstance::begin(int answerTimeoutMs) {
    if (!takeLock())
        return Start::unavailable;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
        return listenOnSocket() ? Start::first : Start::unavailable;
    if (errno != EWOULDBLOCK) {
        ::close(lockFd_);
        lockFd_ = -1;
        return Start::unavailable;
    }
    ::close(lockFd_);
    lockFd_ = -1;
    return notifyRunningInstance(answerTimeoutMs) ? Start::handedOver : Start::notAnswering;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) const {
    sockaddr_un address{};
    if (!InstanceSocket::address(QFile::encodeName(socketPath_).toStdString(), address))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The holder of the lock may be a moment away from listening.
    for (;;) {
        const auto answer = InstanceSocket::askToReopen(address, deadline);
        if (answer != InstanceSocket::Answer::nobodyListens)
            return answer == InstanceSocket::Answer::ok;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SingleInstance::cleanUpIfAlone(const std::function<void()>& cleanUp) {
    if (runningFd_ >= 0)
        return;
    runningFd_ = openLockFile(runningLockPath_);
    if (runningFd_ < 0)
        return;
    if (::flock(runningFd_, LOCK_EX | LOCK_NB) == 0)
        cleanUp();
    // Shared from here on; this waits only while another start cleans up.
    while (::flock(runningFd_, LOCK_SH) != 0 && errno == EINTR) {
    }
}

void SingleInstance::serve() {
    if (listenFd_ < 0 || server_)
        return;
    server_ = new QLocalServer(this);
    // The server owns the descriptor from here on.
    if (!server_->listen(listenFd_))
        return;
    listenFd_ = -1;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!InstanceSocket::peerIsUs(static_cast<int>(socket->socketDescriptor()))) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == reopenMessage) {
                    socket->write(InstanceSocket::okAnswer);
                    socket->flush();
                    emit reopenRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace sagwerk
