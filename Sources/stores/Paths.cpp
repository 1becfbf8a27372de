#include "stores/Paths.h"

#include "stores/SystemLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sagwerk::Paths {

namespace {

QString xdgFolder(const char* variable, const char* fallbackBelowHome) {
    const QByteArray value = qgetenv(variable);
    if (!value.isEmpty() && value.startsWith('/'))
        return QString::fromLocal8Bit(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

// Says once per folder and process that a folder stays readable by others;
// the stores call ensurePrivateFolder before every write.
void reportOpenFolder(const QString& path, const QString& why) {
    static std::mutex mutex;
    static std::set<QString> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(path).second)
            return;
    }
    SystemLog::write(QStringLiteral("sag-werk: Ordner %1 bleibt für andere lesbar: %2").arg(path, why));
}

// A folder made before (by an older version, another program or the user)
// may be open to others. Only its owner may change that; root changes no
// one else's folder either.
void restrictExisting(const QString& path, const struct stat& info) {
    if ((info.st_mode & 077) == 0)
        return;
    if (info.st_uid != ::geteuid()) {
        reportOpenFolder(path, QStringLiteral("gehört einem anderen Benutzer"));
        return;
    }
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        reportOpenFolder(path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool isTemporarySuffix(const char* suffix) {
    if (std::strlen(suffix) != 6)
        return false;
    for (const char* c = suffix; *c; ++c) {
        const bool alphanumeric =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!alphanumeric)
            return false;
    }
    return true;
}

// Longer than any write of a store file takes, short enough that files left
// by a kill go at the next start but one.
constexpr time_t staleSeconds = 60;

} // namespace

QString dataDirectory() {
    static const QString directory = xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/sag-werk");
    return directory;
}

bool ensurePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QByteArray name = QFile::encodeName(clean);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        restrictExisting(clean, info);
        return true;
    }
    if (!QDir().mkpath(QFileInfo(clean).absolutePath()))
        return false;
    // Private from its first moment: a folder made open and closed afterwards
    // lets others open it in between and keep it open.
    if (::mkdir(name.constData(), 0700) != 0) {
        if (errno != EEXIST || ::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        restrictExisting(clean, info);
        return true;
    }
    // The umask may have taken bits of the owner's.
    ::chmod(name.constData(), 0700);
    return true;
}

int openPlainFolder(const QString& path, bool create) {
    const QByteArray name = QFile::encodeName(path);
    if (create && ::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void removeOwnFiles(const QString& folder, const std::function<bool(const char* name)>& matches,
                    long minimumAgeSeconds) {
    // The folder may be a link the user made; the names in it are never followed.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = ::fdopendir(fd); // owns the descriptor from here on
    if (!listing) {
        ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* item = ::readdir(listing)) {
        if (!matches(item->d_name))
            continue;
        struct stat info {};
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && (minimumAgeSeconds <= 0 || now - info.st_mtime > minimumAgeSeconds))
            ::unlinkat(fd, item->d_name, 0);
    }
    ::closedir(listing);
}

void removeStaleTemporaries(const QString& path) {
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    removeStaleTemporaries(target.absolutePath(), [&](const QByteArray& of) { return of == name; });
}

void removeStaleTemporaries(const QString& folder, const std::function<bool(const QByteArray& name)>& of) {
    removeOwnFiles(
        folder,
        [&](const char* name) {
            const std::size_t length = std::strlen(name);
            // "<name>.XXXXXX"
            if (length < 8 || name[length - 7] != '.' || !isTemporarySuffix(name + length - 6))
                return false;
            return of(QByteArray(name, static_cast<qsizetype>(length - 7)));
        },
        staleSeconds);
}

bool ensureDataDirectory() {
    return ensurePrivateFolder(dataDirectory());
}

QString runtimeDirectory() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime);
    return QString();
}

QString temporaryDirectory() {
    const QString runtime = runtimeDirectory();
    return runtime.isEmpty() ? QStringLiteral("/tmp") : runtime;
}

QString settingsDirectory() {
    return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/sag-werk");
}

bool writeAll(int fd, const QByteArray& data) {
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        cursor += written;
        left -= written;
    }
    return true;
}

namespace {

// Writes `data` into a new file beside `target` with `mode`; its name, or
// empty on any failure.
QByteArray writeTemporary(const QByteArray& target, const QByteArray& data, unsigned mode) {
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return {};
    ::fchmod(fd, mode);
    bool ok = writeAll(fd, data);
    int error = errno;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok)
        return temporary;
    ::unlink(temporary.constData());
    errno = error; // the caller reports why
    return {};
}

} // namespace

bool writeAtomically(const QString& path, const QByteArray& data, unsigned mode) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = writeTemporary(target, data, mode);
    if (temporary.isEmpty())
        return false;
    if (::rename(temporary.constData(), target.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(temporary.constData());
    errno = error;
    return false;
}

bool writeNew(const QString& path, const QByteArray& data, unsigned mode) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = writeTemporary(target, data, mode);
    if (temporary.isEmpty())
        return false;
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without that flag (NFS) still refuses a hard link over an existing name.
    bool ok = false;
    if (errno == EINVAL || errno == ENOSYS)
        ok = ::link(temporary.constData(), target.constData()) == 0;
    const int error = errno;
    ::unlink(temporary.constData());
    errno = error;
    return ok;
}

} // namespace sagwerk::Paths
