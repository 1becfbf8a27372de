#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sagwerk {

// A serial queue: one worker thread running its tasks in the order they were
// handed over.
class SerialQueue final {
public:
    // The label names the thread; the kernel keeps 15 characters of it, so a
    // longer label loses its "sag-werk." prefix first.
    explicit SerialQueue(std::string label);
    // Runs every task still queued, then ends the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Runs `task` on the queue and waits for it. Called on the queue itself it
    // runs at once instead of waiting for itself forever.
    void sync(const std::function<void()>& task);

    // True on the queue's own thread.
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::thread thread_;
};

} // namespace sagwerk
