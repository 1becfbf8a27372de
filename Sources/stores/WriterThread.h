#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sagwerk {

// One thread that runs the handed-over writes in order, off the caller's
// way; what is still queued when it goes is written first.
class WriterThread final {
public:
    WriterThread();
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    void enqueue(std::function<void()> write);
    // Waits until every write handed over so far has run.
    void flush();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t handedOver_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

} // namespace sagwerk
