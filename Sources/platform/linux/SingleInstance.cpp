#include "platform/linux/SingleInstance.h"

#include "stores/Paths.h"
#include "stores/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sagwerk {

namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");

// One instance per X display: a second desktop session of the same user gets its own.
QString displaySuffix() {
    QString display = qEnvironmentVariable("DISPLAY");
    display.replace(QLatin1Char('/'), QLatin1Char('_'));
    return display.isEmpty() ? QString() : QStringLiteral("-") + display;
}

// The folder and the start of the names. The runtime folder is the user's
// alone; without it the shared /tmp would let another user's file decide
// whether a start runs guarded, so the data folder takes its place. A home
// shared by several machines shares that folder: the host keeps their
// instances apart.
QString namePrefix() {
    const QString runtime = Paths::runtimeDirectory();
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/sag-werk-") + QString::number(::getuid());
    return Paths::dataDirectory() + QStringLiteral("/sag-werk-") + QSysInfo::machineHostName();
}

bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

// The user the process at the other end of a connected socket runs as.
bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects, sends the request and reads the answer; -1 when nobody listens
// yet, 0 when the peer is not to be trusted or does not answer, 1 for "ok".
int askOnce(const sockaddr_un& address, Clock::time_point deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return errno == ENOENT || errno == ECONNREFUSED ? -1 : 0;
    // Without XDG_RUNTIME_DIR the socket lies in the shared /tmp: only our own
    // user's answer counts.
    if (!peerIsUs(fd))
        return 0;
    if (::send(fd, reopenMessage.constData(), static_cast<std::size_t>(reopenMessage.size()), MSG_NOSIGNAL) !=
        reopenMessage.size())
        return 0;
    QByteArray answer;
    while (!answer.contains('\n')) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 0;
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return 0;
        answer.append(buffer, got);
    }
    return answer.startsWith("ok\n") ? 1 : 0;
}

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
    return namePrefix() + displaySuffix() + QStringLiteral(".sock");
}

QString SingleInstance::defaultRunningLockPath() {
    return namePrefix() + QStringLiteral(".running.lock");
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
    if (!socketAddress(socketPath_, address)) {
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
    if (!socketAddress(socketPath_, address))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The holder of the lock may be a moment away from listening.
    for (;;) {
        const int answer = askOnce(address, deadline);
        if (answer >= 0)
            return answer == 1;
        if (remainingMs(deadline) == 0)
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
            if (!peerIsUs(static_cast<int>(socket->socketDescriptor()))) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == reopenMessage) {
                    socket->write("ok\n");
                    socket->flush();
                    emit reopenRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace sagwerk
