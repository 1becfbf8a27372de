#include "platform/TaskGroup.h"

#include <pthread.h>

#include <algorithm>

namespace sagwerk {

void nameThisThread(const std::string& label) {
    constexpr std::size_t limit = 15;
    const std::string prefix = "sag-werk.";
    std::string name = label;
    if (name.size() > limit && name.starts_with(prefix))
        name.erase(0, prefix.size());
    ::pthread_setname_np(::pthread_self(), name.substr(0, limit).c_str());
}

TaskGroup::TaskGroup(std::string label)
    : label_(std::move(label)) {}

TaskGroup::~TaskGroup() {
    abort();
}

bool TaskGroup::run(std::function<void()> task) {
    std::lock_guard guard(mutex_);
    if (stopping())
        return false;
    // The threads of tasks that have ended are joined here, so the list
    // holds the running ones and a few just done.
    tasks_.remove_if([](Task& done) {
        if (!done.ended->load())
            return false;
        done.thread.join();
        return true;
    });
    auto ended = std::make_shared<std::atomic_bool>(false);
    try {
        std::thread thread([label = label_, task = std::move(task), ended] {
            nameThisThread(label);
            task();
            ended->store(true);
        });
        tasks_.push_back({std::move(thread), std::move(ended)});
        return true;
    } catch (...) {
        return false;
    }
}

void TaskGroup::stop() {
    stop_.request_stop();
}

void TaskGroup::wait() {
    // A task may be started while others are joined; it is joined in the
    // next round.
    for (;;) {
        std::list<Task> taken;
        {
            std::lock_guard guard(mutex_);
            taken.swap(tasks_);
        }
        if (taken.empty())
            return;
        for (Task& task : taken)
            task.thread.join();
    }
}

void TaskGroup::abort() {
    stop();
    wait();
}

std::size_t TaskGroup::running() const {
    std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const Task& task) { return !task.ended->load(); }));
}

} // namespace sagwerk
