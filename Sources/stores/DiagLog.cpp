#include "stores/DiagLog.h"

#include "stores/Paths.h"

#include <QDateTime>
#include <QFile>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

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

// One thread that writes the handed-over texts in order.
class Writer {
public:
    // The path (and the data folder's) is made before the writer, so it
    // outlives the writer's draining at exit.
    Writer()
        : path_(QFile::encodeName(url()))
        , thread_([this] { run(); }) {}

    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void enqueue(QByteArray text) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(text));
            ++handedOver_;
        }
        wake_.notify_all();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = handedOver_;
        done_.wait(lock, [&] { return written_ >= target; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopping, and everything is written
            QByteArray text = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            append(path_, text);
            lock.lock();
            ++written_;
            done_.notify_all();
        }
    }

    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<QByteArray> queue_;
    std::uint64_t handedOver_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

Writer& writer() {
    static Writer instance;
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
    writer().enqueue((stamp + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}

void flush() {
    writer().flush();
}

} // namespace sagwerk::DiagLog
