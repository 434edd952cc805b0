#pragma once
#include <functional>

// Work another thread hands to the main thread: queued here, the loop's
// wait woken, run by the loop once per iteration (outside the GUI frame).
// The caller may wait for the task with a bounded timeout (Call); a task
// that did not run by then still runs later, or is dropped at Close.
class ZocMainThreadTasks {
public:
    // Any thread: queues `task`; false once closed.
    static bool Post(std::function<void()> task);
    // Any thread but the main one: runs `task` on the main thread and waits
    // up to `timeoutMs` for it to finish; false when it did not (closed,
    // or still queued or running at the timeout). `task` may run after a
    // false return: it must own what it touches.
    static bool Call(const std::function<void()>& task, int timeoutMs);
    // Main thread, once per loop iteration: runs what is queued.
    static void RunPending();
    // Main thread: opens the queue (start-up) or closes it, dropping what
    // is queued and refusing more (shutdown; waiting callers return false).
    static void Open();
    static void Close();
    static bool IsOpen();
};
