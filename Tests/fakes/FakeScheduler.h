#pragma once

#include "stores/Scheduler.h"

#include <deque>
#include <functional>
#include <vector>

namespace sagwerk::test {

// Virtual time: nothing runs until the test advances the clock.
class FakeScheduler final : public Scheduler {
public:
    double now() const override { return now_; }
    TimerHandle after(double seconds, std::function<void()> fn) override;
    TimerHandle every(double seconds, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void background(std::function<void()> fn) override;

    // Moves the clock forward, running every due timer and posted call in order.
    void advance(double seconds);
    // Runs the posted calls (and the ones they post) without moving the clock.
    void runPosted();
    // Runs the queued background tasks on the calling thread, then their posts.
    void runBackground();

    std::size_t pendingBackground() const { return background_.size(); }
    std::size_t activeTimers() const;

private:
    struct Timer {
        double due;
        double interval; // 0 for one-shot
        long sequence;
        TimerHandle handle;
        std::function<void()> fn;
    };
    bool runNextDue(double until);

    double now_ = 1000.0; // an arbitrary uptime
    long sequence_ = 0;
    std::vector<Timer> timers_;
    std::deque<std::function<void()>> posted_;
    std::deque<std::function<void()>> background_;
};

} // namespace sagwerk::test
