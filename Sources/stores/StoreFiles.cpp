#include "stores/StoreFiles.h"

#include "stores/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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

// One thread that writes the handed-over files in order.
class Writer {
public:
    Writer()
        : thread_([this] { run(); }) {}

    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void enqueue(Write write) {
        {
            std::lock_guard lock(mutex_);
            const auto pending = std::find_if(queue_.begin(), queue_.end(),
                                              [&](const Write& queued) { return queued.path == write.path; });
            if (pending != queue_.end()) {
                pending->data = std::move(write.data);
                pending->mode = write.mode;
                for (auto& after : write.afterWrite)
                    pending->afterWrite.push_back(std::move(after));
            } else {
                queue_.push_back(std::move(write));
            }
        }
        wake_.notify_all();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return queue_.empty() && !writing_; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopping, and everything is written
            Write write = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            perform(write);
            lock.lock();
            writing_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Write> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

std::atomic_bool inBackground{false};
std::atomic_bool writerMade{false};

Writer& writer() {
    static Writer instance;
    writerMade = true;
    return instance;
}

} // namespace

bool save(const QString& path, QByteArray data, unsigned mode, std::function<void()> afterWrite) {
    Write write{path, std::move(data), mode, {}};
    write.afterWrite.push_back(std::move(afterWrite));
    if (!inBackground)
        return perform(write);
    writer().enqueue(std::move(write));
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
