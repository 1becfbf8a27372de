#include "stores/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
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

} // namespace

QString dataDirectory() {
    static const QString directory = xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/sag-werk");
    return directory;
}

bool ensurePrivateFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

bool ensureDataDirectory() { return ensurePrivateFolder(dataDirectory()); }

QString temporaryDirectory() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime);
    return QStringLiteral("/tmp");
}

QString settingsDirectory() { return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/sag-werk"); }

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

bool writeAtomically(const QString& path, const QByteArray& data, unsigned mode) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    bool ok = writeAll(fd, data);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.constData(), target.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace sagwerk::Paths
