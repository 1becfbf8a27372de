/*
 * Holds one transient message and clears it after a delay through the scheduler; each show bumps
 * generation_, so only the latest show's timer clears it.
 */
#include "stores/Toast.h"

#include "stores/Scheduler.h"

#include <QPointer>

namespace sagwerk {

namespace {
constexpr double informationSeconds = 1.6;
constexpr double errorSeconds = 3.5;
Scheduler* sharedScheduler = nullptr;
} // namespace

Toast::Toast(Scheduler& scheduler)
    : scheduler_(scheduler) {}

Toast& Toast::shared() {
    Q_ASSERT(sharedScheduler);
    // The toast is built on the first call with the scheduler set at that moment; a later
    // useScheduler does not reach it.
    static Toast* const toast = new Toast(*sharedScheduler);
    return *toast;
}

void Toast::useScheduler(Scheduler* scheduler) {
    sharedScheduler = scheduler;
}

void Toast::show(const QString& message, bool isError) {
    const int generation = ++generation_;
    isError_ = isError;
    message_ = message;
    emit changed();

    // An older toast's hide finds a newer generation and leaves the new one alone.
    QPointer<Toast> self(this);
    scheduler_.after(isError ? errorSeconds : informationSeconds, [self, generation] {
        // A destroyed toast or a newer show makes this timer do nothing.
        if (!self || self->generation_ != generation)
            return;
        self->message_.reset();
        emit self->changed();
    });
}

} // namespace sagwerk
