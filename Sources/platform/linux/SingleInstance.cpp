#include "platform/linux/SingleInstance.h"

#include "platform/linux/InstanceSocket.h"

#include "stores/Paths.h"
#include "stores/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sagwerk {

namespace {

using Clock = std::chrono::steady_clock;

// Each start sends one short line.
constexpr qint64 requestLimit = 4096;

QString describeErrno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes what lies at `path` unless it is a file of ours: a lock file that
// another user made while the folder was open to others (it is private now)
// would otherwise leave every start unguarded. Only in a folder of ours that
// no one else may write to, and serialised over that folder, so two starts
// never remove each other's fresh lock file. True when nothing foreign is left.
bool removeForeign(const QString& path) {
    const QFileInfo file(path);
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    const QByteArray leaf = QFile::encodeName(file.fileName());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{folderFd};
    struct stat info {};
    if (::fstat(folderFd, &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 022) != 0)
        return false;
    if (::flock(folderFd, LOCK_EX) != 0)
        return false;
    if (::fstatat(folderFd, leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISREG(info.st_mode) && info.st_uid == ::getuid())
        return true;
    if (::unlinkat(folderFd, leaf.constData(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        SystemLog::write(QStringLiteral("sag-werk: cannot remove %1, which another user left there: %2")
                             .arg(path, describeErrno()));
        return false;
    }
    SystemLog::write(
        QStringLiteral("sag-werk: removed %1, which was not ours (uid %2)").arg(path).arg(info.st_uid));
    return true;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QString runningLockPath, QObject* parent)
    : QObject(parent)
    , socketPath_(std::move(socketPath))
    , runningLockPath_(std::move(runningLockPath))
    , display_(qEnvironmentVariable("DISPLAY")) {}

SingleInstance::~SingleInstance() {
    stopServing();
    closeLock();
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
    const QByteArray name = QFile::encodeName(path);
    // Once for a file of ours; again after removing another user's.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Close-on-exec: a child (the speech server) must not keep the lock
        // alive after we are gone. Never through a link, never waiting on a pipe.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd >= 0) {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid())
                return fd;
            ::close(fd);
        } else if (errno == ENOENT || errno == ENOSPC || errno == EROFS) {
            SystemLog::write(QStringLiteral("sag-werk: cannot open the lock file %1: %2; running without it")
                                 .arg(path, describeErrno()));
            return -1;
        }
        if (!removeForeign(path))
            break;
    }
    SystemLog::write(
        QStringLiteral("sag-werk: the lock file %1 is not ours and stays; running without it").arg(path));
    return -1;
}

bool SingleInstance::takeLock() {
    // On a first start the data folder may not be there yet.
    const QString folder = QFileInfo(socketPath_).absolutePath();
    if (!QFileInfo(folder).isDir())
        Paths::ensurePrivateFolder(folder);
    lockFd_ = openLockFile(lockPath());
    return lockFd_ >= 0;
}

void SingleInstance::closeLock() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

bool SingleInstance::lockStillOurs() const {
    struct stat held {};
    struct stat atPath {};
    return lockFd_ >= 0 && ::fstat(lockFd_, &held) == 0 &&
           ::lstat(QFile::encodeName(lockPath()).constData(), &atPath) == 0 && sameFile(held, atPath);
}

bool SingleInstance::socketStillOurs() const {
    struct stat atPath {};
    return ::lstat(QFile::encodeName(socketPath_).constData(), &atPath) == 0 &&
           atPath.st_dev == socketDevice_ && atPath.st_ino == socketInode_;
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
    // Only our own user may connect, even in a folder open to others.
    const mode_t previous = ::umask(0077);
    const bool bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(previous);
    struct stat info {};
    if (!bound || ::listen(listenFd_, 8) != 0 || ::lstat(address.sun_path, &info) != 0) {
        SystemLog::write(
            QStringLiteral("sag-werk: cannot listen on %1: %2").arg(socketPath_, describeErrno()));
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socketDevice_ = info.st_dev;
    socketInode_ = info.st_ino;
    return true;
}

SingleInstance::Start SingleInstance::begin(int answerTimeoutMs, int quitWaitMs) {
    const auto quitDeadline = Clock::now() + std::chrono::milliseconds(quitWaitMs);
    for (;;) {
        if (!takeLock())
            return Start::unavailable;
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // Removed or replaced between our open and our lock: the file
            // now at the path is the one that counts.
            if (!lockStillOurs() && Clock::now() < quitDeadline) {
                closeLock();
                continue;
            }
            return listenOnSocket() ? Start::first : Start::unavailable;
        }
        const bool held = errno == EWOULDBLOCK;
        closeLock();
        if (!held)
            return Start::unavailable;
        switch (ask(answerTimeoutMs)) {
        case Asked::ok:
            return Start::handedOver;
        case Asked::otherDisplay:
            return Start::elsewhere;
        case Asked::refused:
            return Start::notAnswering;
        case Asked::nobodyListens:
            break;
        }
        // The holder is quitting and has let go of its socket, or is a moment
        // away from listening (starting, or making a removed socket anew).
        if (Clock::now() >= quitDeadline)
            return Start::notAnswering;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SingleInstance::Asked SingleInstance::ask(int timeoutMs) const {
    sockaddr_un address{};
    if (!InstanceSocket::address(QFile::encodeName(socketPath_).toStdString(), address))
        return Asked::refused;
    std::string running;
    const auto answer =
        InstanceSocket::askToReopen(address, display_.toLocal8Bit().toStdString(),
                                    Clock::now() + std::chrono::milliseconds(timeoutMs), &running);
    switch (answer) {
    case InstanceSocket::Answer::ok:
        return Asked::ok;
    case InstanceSocket::Answer::otherDisplay:
        runningDisplay_ = QString::fromLocal8Bit(QByteArray::fromStdString(running));
        return Asked::otherDisplay;
    case InstanceSocket::Answer::nobodyListens:
        return Asked::nobodyListens;
    case InstanceSocket::Answer::refused:
        break;
    }
    return Asked::refused;
}

bool SingleInstance::notifyRunningInstance(int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The holder of the lock may be a moment away from listening.
    for (;;) {
        const Asked answer = ask(timeoutMs);
        if (answer != Asked::nobodyListens)
            return answer == Asked::ok;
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
    if (listenFd_ < 0 || acceptor_)
        return;
    acceptor_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    if (!watcher_)
        watchFolder();
}

void SingleInstance::stopServing() {
    delete watcher_;
    watcher_ = nullptr;
    if (watchFd_ >= 0)
        ::close(watchFd_);
    watchFd_ = -1;
    delete acceptor_;
    acceptor_ = nullptr;
    if (listenFd_ < 0)
        return;
    ::close(listenFd_);
    listenFd_ = -1;
    // Still under the lock, so no successor has bound its own socket yet.
    if (lockFd_ >= 0 && socketStillOurs())
        ::unlink(QFile::encodeName(socketPath_).constData());
}

void SingleInstance::acceptConnections() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!InstanceSocket::peerIsUs(fd)) {
            ::close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > requestLimit)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine().chopped(1);
            const QByteArray command = QByteArray(InstanceSocket::reopenCommand) + ' ';
            if (line.startsWith(command)) {
                const std::string display = line.mid(command.size()).toStdString();
                // Same display, however spelled: the window opens there. On
                // another one nobody may be watching this one's screen.
                if (InstanceSocket::sameDisplay(display_.toLocal8Bit().toStdString(), display)) {
                    socket->write(InstanceSocket::okAnswer);
                    emit reopenRequested();
                } else {
                    socket->write(QByteArray::fromStdString(
                        InstanceSocket::elsewhereLine(display_.toLocal8Bit().toStdString())));
                }
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

// A tidy-up of the folder (by hand, or a cleaner of old files) may remove the
// socket, or the lock file with it: the next start would then find nobody
// or take a lock of its own. inotify tells at once; nothing polls.
void SingleInstance::watchFolder() {
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0)
        return;
    const QByteArray folder = QFile::encodeName(QFileInfo(socketPath_).absolutePath());
    if (::inotify_add_watch(watchFd_, folder.constData(),
                            IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        ::close(watchFd_);
        watchFd_ = -1;
        return;
    }
    watcher_ = new QSocketNotifier(watchFd_, QSocketNotifier::Read, this);
    connect(watcher_, &QSocketNotifier::activated, this, [this] {
        const QByteArray socketName = QFile::encodeName(QFileInfo(socketPath_).fileName());
        const QByteArray lockName = QFile::encodeName(QFileInfo(lockPath()).fileName());
        bool ours = false;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(watchFd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    const QByteArray name(event->name);
                    ours = ours || name == socketName || name == lockName;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (ours)
            keepFilesInPlace();
    });
}

void SingleInstance::keepFilesInPlace() {
    if (listenFd_ < 0)
        return;
    if (!lockStillOurs()) {
        const int fd = openLockFile(lockPath());
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0)
                ::close(fd);
            SystemLog::write(QStringLiteral("sag-werk: the lock file %1 was removed and another start "
                                            "took it; this instance stops serving later starts")
                                 .arg(lockPath()));
            delete acceptor_;
            acceptor_ = nullptr;
            ::close(listenFd_);
            listenFd_ = -1;
            return;
        }
        closeLock();
        lockFd_ = fd;
    }
    if (socketStillOurs())
        return;
    delete acceptor_;
    acceptor_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    if (listenOnSocket())
        serve();
}

} // namespace sagwerk
