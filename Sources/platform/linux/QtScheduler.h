#pragma once

#include "platform/Scheduler.h"

namespace sagwerk {

// The scheduler of the running program: CLOCK_MONOTONIC, QTimer on the main
// thread, queued calls onto it, and Qt's global thread pool.
class QtScheduler final : public Scheduler {
public:
    double now() const override;
    TimerHandle after(double seconds, std::function<void()> fn) override;
    TimerHandle every(double seconds, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void background(std::function<void()> fn) override;
};

} // namespace sagwerk
