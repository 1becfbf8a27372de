#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace sagwerk {

// A cancel token shared by a scheduled call and its owner. Cancelling is
// idempotent and safe from any thread; the call checks the token right before
// it runs.
class TimerHandle {
public:
    TimerHandle() = default;
    static TimerHandle make() {
        TimerHandle h;
        h.state_ = std::make_shared<std::atomic_bool>(false);
        return h;
    }
    void cancel() {
        if (state_)
            state_->store(true);
    }
    bool isCancelled() const { return !state_ || state_->load(); }
    bool isActive() const { return state_ && !state_->load(); }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<std::atomic_bool> state_;
};

// The clock and the delayed calls of everything that has timings. The real
// one runs on Qt's main thread; tests use a virtual-time fake.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Seconds on the monotonic clock (the "system uptime").
    virtual double now() const = 0;

    // Runs fn once on the main thread, `seconds` from now.
    virtual TimerHandle after(double seconds, std::function<void()> fn) = 0;

    // Runs fn on the main thread every `seconds` until the handle is cancelled.
    virtual TimerHandle every(double seconds, std::function<void()> fn) = 0;

    // Queues fn onto the main thread. Safe to call from any thread.
    virtual void post(std::function<void()> fn) = 0;

    // Runs fn on a background thread (a pool thread in the real program).
    virtual void background(std::function<void()> fn) = 0;
};

} // namespace sagwerk
