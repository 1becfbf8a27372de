/*
 * Runs queued callables in order on one background thread; the counters handedOver_ and written_
 * let flush wait for everything enqueued before it.
 */
#include "stores/WriterThread.h"

namespace sagwerk {

WriterThread::WriterThread()
    : thread_([this] { run(); }) {}

WriterThread::~WriterThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WriterThread::enqueue(std::function<void()> write) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(write));
        ++handedOver_;
    }
    wake_.notify_all();
}

void WriterThread::flush() {
    std::unique_lock lock(mutex_);
    // Writes enqueued after this point are not waited for.
    const std::uint64_t target = handedOver_;
    done_.wait(lock, [&] { return written_ >= target; });
}

void WriterThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Stopping with work still queued runs that work first, since this returns only once the
        // queue is empty.
        if (queue_.empty())
            return; // stopping, and everything is written
        std::function<void()> write = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked so enqueue and flush are not blocked while a write runs.
        lock.unlock();
        write();
        lock.lock();
        ++written_;
        done_.notify_all();
    }
}

} // namespace sagwerk
