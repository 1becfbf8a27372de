/*
 * Runs tasks on one worker thread. async appends under the mutex and wakes the worker. sync waits
 * on a flag of its own, and a thread-local pointer lets the worker thread be told apart.
 */
#include "platform/SerialQueue.h"

#include "platform/TaskGroup.h"

namespace sagwerk {

namespace {

thread_local const SerialQueue* currentQueue = nullptr;

} // namespace

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)) {
    // The thread starts in the constructor body, after every member is built, so run() sees a
    // ready mutex and queue.
    thread_ = std::thread([this] {
        currentQueue = this;
        nameThisThread(label_);
        run();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool SerialQueue::isCurrent() const {
    return currentQueue == this;
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    // The done flag and its lock live on the caller's stack; the caller's wait keeps them alive
    // until the task has set the flag.
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            // The worker returns only when closing and the queue is empty, so queued tasks drain
            // before the destructor's join ends.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs outside the lock, so it may call async on this queue without deadlock.
        task();
    }
}

} // namespace sagwerk
