#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace sagwerk {

// The background work of one owner, each task on a thread of its own. The
// group knows its running tasks: stop() asks them to end (callbacks on its
// token run then, which is how a web request under way is cut) and starts
// none afterwards; wait() joins them. Its end does both, so no task outlives
// the group.
class TaskGroup final {
public:
    // The label names the threads (see nameThisThread).
    explicit TaskGroup(std::string label);
    ~TaskGroup();

    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // False when the group has stopped or no thread could be had; the task
    // does not run then.
    bool run(std::function<void()> task);

    // Stopped once stop() was called; what a task waits for listens to it.
    std::stop_token token() const { return stop_.get_token(); }
    bool stopping() const { return stop_.stop_requested(); }

    // Any thread; returns at once.
    void stop();
    // Returns once every task started has ended. Not from a task of the group.
    void wait();
    // stop() and wait().
    void abort();

    // Tasks started and not yet ended.
    std::size_t running() const;

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic_bool> ended;
    };

    const std::string label_;
    std::stop_source stop_;
    mutable std::mutex mutex_;
    std::list<Task> tasks_;
};

// Names the calling thread after a label; the kernel keeps 15 characters of
// it, so a longer label loses its "sag-werk." prefix first.
void nameThisThread(const std::string& label);

} // namespace sagwerk
