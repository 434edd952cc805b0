/*
 * Keeps one process-wide queue of tasks under a single mutex. Post appends a task and wakes the
 * main loop's wait. RunPending takes the whole queue and runs it outside the lock. Call wraps its
 * task so that finishing sets a shared flag and signals the condition variable it waits on, and
 * Close empties the queue and wakes those waiters.
 */
#include "app/ZocMainThreadTasks.h"

#include "platform/linux/ZomEventWait.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {
struct Queue {
    std::mutex mutex;
    std::condition_variable changed; // a task finished or the queue closed
    std::deque<std::function<void()>> tasks;
    bool open = false;
};
Queue& Q() {
    // Built on first use and closed until Open, so a Post made before Open returns false.
    static Queue queue;
    return queue;
}

} // namespace

bool ZocMainThreadTasks::Post(std::function<void()> task) {
    {
        std::lock_guard lock(Q().mutex);
        if (!Q().open)
            return false;
        Q().tasks.push_back(std::move(task));
    }
    // Woken after the lock is released, so the main loop does not wake only to block on the mutex.
    ZomEventWait::Wake();
    return true;
}

bool ZocMainThreadTasks::Call(const std::function<void()>& task, int timeoutMs) {
    // Shared with the task, which may outlive this call.
    auto finished = std::make_shared<bool>(false);
    const bool posted = Post([finished, task] {
        task();
        std::lock_guard lock(Q().mutex);
        *finished = true;
        Q().changed.notify_all();
    });
    if (!posted)
        return false;
    std::unique_lock lock(Q().mutex);
    // Returns when the task finished, when Close has run (it notifies), or after timeoutMs; with a
    // timeout of 0 the predicate is checked once.
    Q().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return *finished || !Q().open; });
    return *finished;
}

bool ZocMainThreadTasks::IsOpen() {
    std::lock_guard lock(Q().mutex);
    return Q().open;
}

void ZocMainThreadTasks::RunPending() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(Q().mutex);
        if (Q().tasks.empty())
            return;
        // Swapped out so that tasks run without the lock; a task posted by a running task waits
        // for the next call.
        tasks.swap(Q().tasks);
    }
    for (auto& task : tasks)
        task();
}

void ZocMainThreadTasks::Open() {
    std::lock_guard lock(Q().mutex);
    Q().open = true;
}

void ZocMainThreadTasks::Close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(Q().mutex);
        Q().open = false;
        dropped.swap(Q().tasks);
    }
    Q().changed.notify_all();
    // Destroyed outside the lock: a dropped task's captures may be anything.
}
