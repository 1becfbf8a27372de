/*
 * Reads and writes the stores' files and converts the dates they hold. A read whole remembers the
 * file's stamp (device, inode, size, modification time). A guarded save compares that stamp with
 * the file on disk before replacing it, so a file changed outside the store is decoded first and,
 * if it does not decode, kept aside as a numbered copy. Saves either run directly or are queued in
 * `pending` and handed one task each to the single writer thread, which preserves their order. A
 * failed write is recorded in `failed`, and a later write naming that file in `after` is held back
 * too.
 */
#include "stores/StoreFiles.h"

#include "stores/DiagLog.h"
#include "stores/Paths.h"
#include "stores/SystemLog.h"
#include "stores/WriterThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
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

// Example: 2001-01-01T00:00:01.500Z gives 1500 ms past the reference, which is 1.5 seconds.
double referenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceMsecsSinceEpoch) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    // NaN, infinities and magnitudes past largestSeconds give none, so the multiplication and
    // llround below cannot overflow qint64.
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestSeconds)
        return std::nullopt;
    // Rounds to whole milliseconds, so 1.5004 seconds becomes 1500 ms past the reference.
    const qint64 msecs = std::llround(seconds * 1000.0) + referenceMsecsSinceEpoch;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

namespace {

// Identifies one version of a file: a replaced file (new inode), a resized file or a rewritten
// file (new modification time) all compare unequal.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};

    bool operator==(const Stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<Stamp> stampOf(const struct stat& info) {
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Returns none when stat fails; callers read errno to tell a missing file (ENOENT) from other
// errors.
std::optional<Stamp> stampAt(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

// What the stores last read or wrote of each file, and which files' last
// write failed; from any thread.
std::mutex filesLock;
// Per path, the stamp seen at the last full read or successful write; an entry is dropped when the
// file must be checked again before a guarded save.
std::map<QString, Stamp> known;
// Paths whose latest write was not made; cleared by the next successful write of that path.
std::set<QString> failed;

void remember(const QString& path, std::optional<Stamp> stamp) {
    const std::lock_guard lock(filesLock);
    if (stamp)
        known[path] = *stamp;
    else
        known.erase(path);
}

bool isKnown(const QString& path, const std::optional<Stamp>& stamp) {
    const std::lock_guard lock(filesLock);
    const auto it = known.find(path);
    // True only when a stamp could be taken and it matches the remembered one; a missing stamp or
    // an unremembered path always counts as unknown.
    return stamp && it != known.end() && it->second == *stamp;
}

void markFailed(const QString& path, bool hasFailed) {
    const std::lock_guard lock(filesLock);
    if (hasFailed)
        failed.insert(path);
    else
        failed.erase(path);
}

bool lastWriteFailed(const QString& path) {
    const std::lock_guard lock(filesLock);
    return failed.contains(path);
}

QString nameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// Failures go to the system log and to the program's own log.
void complain(const QString& line) {
    // The prefix goes only to the system log, which is shared with other programs; the program's
    // own log gets the bare line.
    SystemLog::write(QStringLiteral("sag-werk: ") + line);
    DiagLog::write(line);
}

Contents readWithStamp(const QString& path, std::optional<Stamp>& stamp) {
    Contents contents;
    const QFileInfo info(path);
    // A dangling symlink reports exists() false, but it still counts as present so that it is not
    // treated as a free name or a missing file.
    contents.exists = info.exists() || info.isSymLink();
    if (!contents.exists)
        return contents;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        struct stat before {};
        // The stamp is taken from the open handle before reading, so it describes the very file
        // whose bytes are returned, even if the path is replaced meanwhile.
        const bool stamped = ::fstat(file.handle(), &before) == 0;
        QByteArray data = file.readAll();
        // Data and stamp are kept only when the whole file was read without error; a partial read
        // leaves data empty.
        if (file.error() == QFileDevice::NoError) {
            contents.data = std::move(data);
            if (stamped)
                stamp = stampOf(before);
        }
    }
    // Covers both a failed open and a failed read; errorString comes from whichever step failed.
    if (!contents.data)
        contents.error = file.errorString();
    return contents;
}

// "x.defekt.json" and "x.defekt-<n>.json" for `path` "x.json".
struct CopyNames {
    explicit CopyNames(const QString& path) {
        const QFileInfo info(path);
        folder = info.path();
        stem = info.completeBaseName() + QStringLiteral(".defekt");
        suffix = QLatin1Char('.') + info.suffix();
    }
    QString at(int number) const {
        return folder + QLatin1Char('/') + stem +
               (number == 1 ? QString() : QLatin1Char('-') + QString::number(number)) + suffix;
    }
    // The copy's number, or 0 for another name.
    int number(const QString& name) const {
        // Example for stem "x.defekt" and suffix ".json": "x.defekt.json" gives 1,
        // "x.defekt-7.json" gives 7, while "x.defekt-1.json", "x.defekt-07.json" and
        // "x.defekt-abc.json" give 0.
        if (!name.startsWith(stem) || !name.endsWith(suffix))
            return 0;
        const QStringView middle =
            QStringView(name).sliced(stem.size(), name.size() - stem.size() - suffix.size());
        if (middle.isEmpty())
            return 1;
        // A leading zero is refused so that each number has exactly one name, the one at()
        // produces.
        if (!middle.startsWith(QLatin1Char('-')) || middle.size() < 2 || middle[1] == QLatin1Char('0'))
            return 0;
        bool ok = false;
        const int value = middle.sliced(1).toInt(&ok);
        // Numbers past maxKeptCopies are ignored, matching the range keepAside tries.
        return ok && value >= 2 && value <= maxKeptCopies ? value : 0;
    }
    QString folder;
    QString stem;
    QString suffix;
};

} // namespace

Contents read(const QString& path) {
    std::optional<Stamp> stamp;
    Contents contents = readWithStamp(path, stamp);
    // A failed read leaves the remembered stamp as it was.
    if (contents.data)
        remember(path, stamp);
    return contents;
}

QString keptCopyPath(const QString& path) {
    return CopyNames(path).at(1);
}

QStringList keptCopies(const QString& path) {
    const CopyNames names(path);
    // Keyed by number, so the result is sorted numerically (2 before 10), not by name.
    std::map<int, QString> found;
    const QStringList entries =
        QDir(names.folder)
            .entryList({names.stem + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries)
        if (const int number = names.number(name))
            found.emplace(number, names.folder + QLatin1Char('/') + name);
    QStringList copies;
    for (const auto& [number, copy] : found)
        copies << copy;
    return copies;
}

std::optional<QString> keepAside(const QString& path, const QByteArray& data) {
    const CopyNames names(path);
    for (int number = 1; number <= maxKeptCopies; ++number) {
        const QString candidate = names.at(number);
        std::optional<Stamp> unused;
        // The stamp is not remembered: kept copies are never guarded saves' targets.
        const Contents earlier = readWithStamp(candidate, unused);
        if (earlier.exists) {
            // Identical bytes already kept are not copied again, so a file that keeps failing to
            // decode does not fill up numbers 1 to 100.
            if (earlier.data == data)
                return candidate;
            continue;
        }
        // writeNew is expected to refuse an existing name, so an earlier copy is never overwritten
        // even if it appeared after the read above.
        if (Paths::writeNew(candidate, data, 0600))
            return candidate;
        // Made by someone else just now: the next name.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool keepBroken(const QString& path, const Contents& contents, const QString& why) {
    const QString name = nameOf(path);
    if (!contents.data) {
        // Forgetting the stamp makes the next guarded save read and test the file again instead of
        // replacing it as known.
        remember(path, std::nullopt);
        complain(QStringLiteral("%1 nicht lesbar: %2; wird nicht überschrieben").arg(name, contents.error));
        return false;
    }
    if (const auto kept = keepAside(path, *contents.data)) {
        complain(QStringLiteral("%1 %2; behalten als %3").arg(name, why, *kept));
        return true;
    }
    // Until it decodes or can be kept, a guarded save looks again and refuses.
    remember(path, std::nullopt);
    complain(QStringLiteral("%1 %2; keine Kopie möglich, wird nicht überschrieben").arg(name, why));
    return false;
}

void removeStaleTemporaries(const QString& path) {
    const CopyNames names(path);
    const QByteArray own = QFile::encodeName(QFileInfo(path).fileName());
    Paths::removeStaleTemporaries(names.folder, [&](const QByteArray& name) {
        // Matches temporaries of the store's own file and of its kept copies, and no other file in
        // the folder.
        return name == own || names.number(QFile::decodeName(name)) != 0;
    });
}

void reportFailedWrite(const QString& path, int error) {
    complain(QStringLiteral("%1 nicht gespeichert: %2")
                 .arg(nameOf(path), QString::fromLocal8Bit(std::strerror(error))));
}

namespace {

struct Pending {
    Write write;
    std::vector<std::function<void()>> afterWrite;
};

// A file changed behind the store's back is replaced only when it decodes or
// has been kept aside.
bool mayReplace(const Write& write) {
    const std::optional<Stamp> now = stampAt(write.path);
    // A missing file has nothing to lose; any other stat failure falls through to reading it.
    if (!now && errno == ENOENT)
        return true;
    if (isKnown(write.path, now))
        return true;
    const Contents contents = read(write.path);
    // A changed file that still decodes is the user's valid content and is simply replaced.
    if (contents.data && write.decodes(*contents.data))
        return true;
    return keepBroken(write.path, contents, QStringLiteral("fehlerhaft (während des Laufs geändert)"));
}

bool perform(const Pending& pending) {
    const Write& write = pending.write;
    // Because a held-back write is itself marked failed, a chain of `after` dependencies stops at
    // the first failed link.
    if (!write.after.isEmpty() && lastWriteFailed(write.after)) {
        markFailed(write.path, true);
        complain(QStringLiteral("%1 nicht gespeichert: %2 konnte zuvor nicht gespeichert werden")
                     .arg(nameOf(write.path), nameOf(write.after)));
        return false;
    }
    if (write.decodes && !mayReplace(write)) {
        markFailed(write.path, true);
        return false;
    }
    if (!Paths::writeAtomically(write.path, write.data, write.mode)) {
        // errno is saved at once, before markFailed or logging can change it.
        const int error = errno;
        markFailed(write.path, true);
        reportFailedWrite(write.path, error);
        return false;
    }
    // Remembering the new stamp lets the next guarded save of this file pass isKnown without
    // reading it.
    remember(write.path, stampAt(write.path));
    markFailed(write.path, false);
    for (const auto& after : pending.afterWrite)
        if (after)
            after();
    return true;
}

// The writes not yet made, in the order handed over.
std::mutex pendingLock;
// Entries are removed from the front by writer tasks; each push is matched by exactly one enqueued
// task, while a merged write adds no entry and no task.
std::deque<Pending> pending;

std::atomic_bool inBackground{false};
std::atomic_bool writerMade{false};

WriterThread& writer() {
    static WriterThread instance;
    // Lets flushWrites skip creating the thread only to wait on it.
    writerMade = true;
    return instance;
}

} // namespace

bool save(Write write) {
    Pending next{std::move(write), {}};
    // The Write's own callback moves into a list so that a merged write keeps the callbacks of
    // every content it replaced.
    next.afterWrite.push_back(std::move(next.write.afterWrite));
    if (!inBackground)
        return perform(next);
    {
        const std::lock_guard lock(pendingLock);
        // Only directly after the same file: taking the place of an earlier
        // write would let this content overtake another file's write handed
        // over in between (the statistics ahead of the history).
        if (!pending.empty() && pending.back().write.path == next.write.path) {
            Pending& queued = pending.back();
            queued.write.data = std::move(next.write.data);
            queued.write.mode = next.write.mode;
            queued.write.decodes = std::move(next.write.decodes);
            queued.write.after = std::move(next.write.after);
            for (auto& after : next.afterWrite)
                queued.afterWrite.push_back(std::move(after));
            return true;
        }
        pending.push_back(std::move(next));
    }
    writer().enqueue([] {
        Pending taken;
        {
            const std::lock_guard lock(pendingLock);
            // Each task takes the oldest entry rather than a particular one, which keeps the
            // handed-over order.
            if (pending.empty())
                return;
            taken = std::move(pending.front());
            pending.pop_front();
        }
        perform(taken);
    });
    return true;
}

bool save(const QString& path, QByteArray data, unsigned mode, std::function<void()> afterWrite) {
    return save(Write{path, std::move(data), mode, std::move(afterWrite), {}, {}});
}

void setWritesInBackground(bool background) {
    if (background)
        writer(); // made now, on the main thread: it outlives whatever saves at exit
    else
        flushWrites();
    // When switching back, queued writes were flushed first, so a direct write cannot overtake
    // them; when switching on, the thread exists before any save queues.
    inBackground = background;
}

void flushWrites() {
    if (writerMade)
        writer().flush();
}

} // namespace sagwerk::StoreFiles
