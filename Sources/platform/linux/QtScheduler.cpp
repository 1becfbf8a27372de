/*
 * Runs the Scheduler on the Qt main thread: timers and posted calls are parented to the
 * application object and run in its event loop, while background work goes to a task group that
 * the destructor waits on. Each timer checks its TimerHandle whenever it fires, so a cancel only
 * takes effect at that moment.
 */
#include "platform/linux/QtScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace sagwerk {

namespace {

int milliseconds(double seconds) {
    // Negative delays clamp to zero and the rest round to the nearest millisecond: 0.0004 s gives
    // 0, 1.2346 s gives 1235.
    return static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0));
}

} // namespace

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    waitForBackground();
}

void QtScheduler::waitForBackground() {
    tasks_.wait();
}

double QtScheduler::now() const {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TimerHandle QtScheduler::after(double seconds, std::function<void()> fn) {
    auto handle = TimerHandle::make();
    QTimer::singleShot(milliseconds(seconds), Qt::PreciseTimer, QCoreApplication::instance(),
                       [handle, fn = std::move(fn)]() mutable {
                           if (handle.isCancelled())
                               return;
                           // Marked cancelled before fn runs, so the handle reads as finished from
                           // then on.
                           handle.cancel();
                           fn();
                       });
    return handle;
}

TimerHandle QtScheduler::every(double seconds, std::function<void()> fn) {
    auto handle = TimerHandle::make();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(milliseconds(seconds));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, fn = std::move(fn)] {
        // A cancel made elsewhere is seen only at the next timeout, which deletes the timer
        // without calling fn.
        if (handle.isCancelled()) {
            timer->deleteLater();
            return;
        }
        fn();
        // A cancel from within fn stops the timer at once instead of a full interval later.
        if (handle.isCancelled()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return handle;
}

void QtScheduler::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void QtScheduler::background(std::function<void()> fn) {
    // A thread each, never a queue: a recognition must not wait behind
    // another task. Without a thread the task runs here rather than never.
    if (!tasks_.run(fn))
        fn();
}

} // namespace sagwerk
