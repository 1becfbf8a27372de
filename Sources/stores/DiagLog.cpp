#include "stores/DiagLog.h"

#include "stores/Paths.h"
#include "stores/WriterThread.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sagwerk::DiagLog {

namespace {

// Past this size the next write starts the file afresh; no older copy is kept.
constexpr off_t maximumSize = 512000;

// Runs on the writer thread only, so the size test and the append never race.
void append(const QByteArray& path, const QByteArray& text) {
    struct stat attributes {};
    if (::stat(path.constData(), &attributes) == 0 && attributes.st_size > maximumSize)
        ::unlink(path.constData());

    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        Paths::ensureDataDirectory();
        // The log may hold what was dictated: readable by the user only.
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
    }
    Paths::writeAll(fd, text);
    ::close(fd);
}

const QByteArray& logPath() {
    static const QByteArray path = QFile::encodeName(url());
    return path;
}

WriterThread& writer() {
    // The path (and the data folder's) is made before the writer, so it
    // outlives the writer's draining at exit.
    logPath();
    static WriterThread instance;
    return instance;
}

} // namespace

QString url() {
    static const QString url = Paths::dataDirectory() + QStringLiteral("/sag-werk.log");
    return url;
}

void write(const QString& line) {
    // The stamp is the moment of the call, not of the write.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    writer().enqueue(
        [text = (stamp + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8()] { append(logPath(), text); });
}

void flush() {
    writer().flush();
}

} // namespace sagwerk::DiagLog
