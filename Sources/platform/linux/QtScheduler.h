#pragma once

#include "platform/TaskGroup.h"
#include "stores/Scheduler.h"

namespace sagwerk {

// The scheduler of the running program: CLOCK_MONOTONIC, QTimer on the main
// thread, queued calls onto it, and a task group of its own.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    // Waits for the background tasks still running, so none of them posts to
    // a scheduler that is gone.
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    double now() const override;
    TimerHandle after(double seconds, std::function<void()> fn) override;
    TimerHandle every(double seconds, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void background(std::function<void()> fn) override;

    // Returns once the background tasks started so far have ended.
    void waitForBackground();

private:
    TaskGroup tasks_{"sag-werk.tasks"};
};

} // namespace sagwerk
