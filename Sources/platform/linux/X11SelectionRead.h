#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sagwerk {

class TaskGroup;

// Whether a target of an X11 selection holds data we can keep and serve
// again ourselves.
bool isRestorableTarget(const QString& target);

// One read of an X11 selection ("CLIPBOARD" or "PRIMARY") on a task of its
// own with an X connection of its own: the owner's list of targets, then each
// target worth keeping, one after the other, large ones in INCR parts. The
// main thread never waits on the owner: it waits on this read, as long as it
// chooses to, and takes what was read in full by then.
class X11SelectionRead final : public ClipboardReading {
public:
    struct Bounds {
        // The longest the owner may leave a request, or the next part of a
        // large answer, unanswered; an owner that does is taken for hung.
        double silence = 2.0;
        // The longest the whole read may take.
        double total = 10.0;
        // The most bytes a read keeps; types that share their bytes count
        // once.
        qint64 bytes = qint64(256) << 20;
    };

    // How the bytes of a target become the bytes of the type we keep.
    enum class Conversion { none, latin1, mozUrl };
    struct Step {
        QString type;      // what the content holds it as
        QByteArray target; // what is asked of the owner
        Conversion conversion = Conversion::none;
    };
    // The targets worth reading, in the owner's order, under the names Qt
    // gives them, so they are served again as before: the X11 text targets
    // become one "text/plain" (UTF8_STRING first), Mozilla's URL list becomes
    // "text/uri-list" unless the owner offers that too.
    static std::vector<Step> plan(const QList<QByteArray>& targets);
    static QByteArray convert(const QByteArray& bytes, Conversion conversion);
    // `bytes`, or the bytes of a type already kept when they are the same,
    // which then share one copy (owners often offer one image as three BMP
    // types).
    static QByteArray shareEqual(const ClipboardSnapshot& kept, const QByteArray& bytes);

    // Starts the read on a task of `tasks`; stopping the group ends it.
    static std::shared_ptr<X11SelectionRead> start(TaskGroup& tasks, const QByteArray& selection,
                                                   Bounds bounds);
    explicit X11SelectionRead(const QByteArray& selection, Bounds bounds);
    ~X11SelectionRead() override;
    X11SelectionRead(const X11SelectionRead&) = delete;
    X11SelectionRead& operator=(const X11SelectionRead&) = delete;

    bool waitUntil(Deadline deadline) override;
    double silentFor() override;
    ClipboardRead take() override;

private:
    class Session;
    using Gap = ClipboardRead::Gap;

    void run(std::stop_token group);
    void waitingSince(std::chrono::steady_clock::time_point since);
    void offered(QStringList types);
    void kept(const QString& type, const QByteArray& bytes);
    void leftOut(const QString& type, Gap gap);
    void refused(const QString& type);
    void end(Gap gap);
    void wake();

    const QByteArray selection_;
    const Bounds bounds_;
    // Written to end the worker's wait on the X connection at once.
    int wakeFd_ = -1;
    std::stop_source stop_;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    bool typesKnown_ = false;
    QStringList offered_;
    ClipboardSnapshot content_;
    qint64 keptBytes_ = 0;
    Gap gap_ = Gap::none;
    // When the request now under way was made; none between requests.
    std::optional<std::chrono::steady_clock::time_point> waitingSince_;
    double silentFor_ = 0;
};

} // namespace sagwerk
