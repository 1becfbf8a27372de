/*
 * A manual clock for tests: timers, posted tasks and background tasks only queue up until the test
 * calls advance, runPosted or runBackground. Time moves only inside advance, which fires due
 * timers in order of due time, then of creation, and drains posted tasks after each one.
 */
#include "fakes/FakeScheduler.h"

#include <algorithm>

namespace sagwerk::test {

TimerHandle FakeScheduler::after(double seconds, std::function<void()> fn) {
    auto handle = TimerHandle::make();
    // Negative delays clamp to zero, so such a timer is due at the current time.
    timers_.push_back({now_ + std::max(0.0, seconds), 0, sequence_++, handle, std::move(fn)});
    return handle;
}

TimerHandle FakeScheduler::every(double seconds, std::function<void()> fn) {
    auto handle = TimerHandle::make();
    timers_.push_back({now_ + seconds, seconds, sequence_++, handle, std::move(fn)});
    return handle;
}

void FakeScheduler::post(std::function<void()> fn) { posted_.push_back(std::move(fn)); }

void FakeScheduler::background(std::function<void()> fn) { background_.push_back(std::move(fn)); }

void FakeScheduler::runPosted() {
    while (!posted_.empty()) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        fn();
    }
}

void FakeScheduler::runBackground() {
    while (!background_.empty()) {
        auto fn = std::move(background_.front());
        background_.pop_front();
        fn();
    }
    // Background work may post results back; they run before this returns.
    runPosted();
}

bool FakeScheduler::runNextDue(double until) {
    // Cancelled timers are dropped before choosing; one-shot timers cancel themselves when they
    // fire, so they leave here on the next call.
    std::erase_if(timers_, [](const Timer& t) { return t.handle.isCancelled(); });
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
    });
    if (next == timers_.end() || next->due > until)
        return false;
    // max keeps the clock from moving backwards.
    now_ = std::max(now_, next->due);
    // Copied because the callback may add timers, which can reallocate timers_ and leave next
    // dangling.
    auto fn = next->fn;
    if (next->interval > 0) {
        next->due += next->interval;
        // A new sequence places the repeat after other timers due at the same moment.
        next->sequence = sequence_++;
    } else {
        next->handle.cancel();
    }
    fn();
    runPosted();
    return true;
}

void FakeScheduler::advance(double seconds) {
    const double until = now_ + seconds;
    runPosted();
    while (runNextDue(until)) {
    }
    // The clock ends at the target even when no timer fell on it: advance(1) from 0 with a timer
    // at 0.3 fires it at 0.3 and leaves the clock at 1.
    now_ = until;
    runPosted();
}

std::size_t FakeScheduler::activeTimers() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return t.handle.isActive(); }));
}

} // namespace sagwerk::test
