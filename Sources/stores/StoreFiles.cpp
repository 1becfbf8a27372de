#include "stores/StoreFiles.h"

#include "stores/Paths.h"
#include "stores/WriterThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace sagwerk::StoreFiles {

namespace {
constexpr qint64 referenceMsecsSinceEpoch = 978307200000; // 2001-01-01T00:00:00Z
// Enough for every slip a user makes by hand; past it, something else is wrong.
constexpr int maxKeptCopies = 100;
// Far beyond any real date, but safely inside the range of 64-bit milliseconds.
constexpr double largestSeconds = 1e14;
} // namespace

double referenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceMsecsSinceEpoch) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestSeconds)
        return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + referenceMsecsSinceEpoch;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

Contents read(const QString& path) {
    Contents contents;
    const QFileInfo info(path);
    contents.exists = info.exists() || info.isSymLink();
    if (!contents.exists)
        return contents;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray data = file.readAll();
        if (file.error() == QFileDevice::NoError)
            contents.data = std::move(data);
    }
    if (!contents.data)
        contents.error = file.errorString();
    return contents;
}

void keepUnreadable(const QString& copyPath, const QByteArray& data) {
    Paths::writeAtomically(copyPath, data, 0600);
}

std::optional<QString> keepUnreadableBesideEarlier(const QString& copyPath, const QByteArray& data) {
    const QFileInfo info(copyPath);
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString suffix = QLatin1Char('.') + info.suffix();
    for (int number = 1; number <= maxKeptCopies; ++number) {
        const QString candidate =
            number == 1 ? copyPath : stem + QLatin1Char('-') + QString::number(number) + suffix;
        const Contents earlier = read(candidate);
        if (earlier.exists) {
            if (earlier.data == data)
                return candidate;
            continue;
        }
        if (Paths::writeNew(candidate, data, 0600))
            return candidate;
        // Made by someone else just now: the next name.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {

struct Write {
    QString path;
    QByteArray data;
    unsigned mode = 0600;
    std::vector<std::function<void()>> afterWrite;
};

bool perform(const Write& write) {
    if (!Paths::writeAtomically(write.path, write.data, write.mode))
        return false;
    for (const auto& after : write.afterWrite)
        if (after)
            after();
    return true;
}

// The writes not yet done, one per file: the newest content of each.
std::mutex pendingLock;
std::map<QString, Write> pending;

std::atomic_bool inBackground{false};
std::atomic_bool writerMade{false};

WriterThread& writer() {
    static WriterThread instance;
    writerMade = true;
    return instance;
}

} // namespace

bool save(const QString& path, QByteArray data, unsigned mode, std::function<void()> afterWrite) {
    Write write{path, std::move(data), mode, {}};
    write.afterWrite.push_back(std::move(afterWrite));
    if (!inBackground)
        return perform(write);
    {
        const std::lock_guard lock(pendingLock);
        const auto queued = pending.find(path);
        if (queued != pending.end()) {
            // Not written yet: the newer content goes in its place.
            queued->second.data = std::move(write.data);
            queued->second.mode = write.mode;
            for (auto& after : write.afterWrite)
                queued->second.afterWrite.push_back(std::move(after));
            return true;
        }
        pending.emplace(path, std::move(write));
    }
    writer().enqueue([path] {
        Write next;
        {
            const std::lock_guard lock(pendingLock);
            const auto queued = pending.find(path);
            if (queued == pending.end())
                return;
            next = std::move(queued->second);
            pending.erase(queued);
        }
        perform(next);
    });
    return true;
}

void setWritesInBackground(bool background) {
    if (background)
        writer(); // made now, on the main thread: it outlives whatever saves at exit
    else
        flushWrites();
    inBackground = background;
}

void flushWrites() {
    if (writerMade)
        writer().flush();
}

} // namespace sagwerk::StoreFiles
