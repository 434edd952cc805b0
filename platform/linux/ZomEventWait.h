#pragma once
#include <SDL.h>

// The main loop's wait for its next event. SDL's own timed wait is woken
// from another thread by a message sent through the display server, so a
// frame converted on the capture thread waits until that other process gets
// the processor: milliseconds on a loaded machine. Here the main thread
// polls the display connection and an eventfd of its own together, and every
// event pushed from another thread writes the eventfd, so a waiting frame or
// request wakes the loop at once. Without an X11 window it is SDL's wait.
class ZomEventWait {
public:
    // Main thread, once the main window exists. Safe to call again.
    static void Initialize(SDL_Window* window);
    // Main thread, before the window goes.
    static void Finalize();
    // Main thread: returns when an event is queued, the display has data,
    // Wake was called, or after `timeoutMs`.
    static void Wait(int timeoutMs);
    // Any thread, between Initialize and Finalize. An event pushed from
    // another thread wakes the wait already, but just before SDL queues it:
    // a wait that runs in between sleeps until its timeout. Wake is also
    // how a thread says that something the window shows has changed (a
    // toast, a dialog, a pending action, the connection): the loop repaints.
    static void Wake();
    // Main thread: whether Wake was called since the last call (false
    // without an X11 window, where nothing reports wakes).
    static bool TakeWake();
    // Any thread: SDL_PushEvent, then a wake that comes after the event is
    // queued, so the wait never misses it. SDL_PushEvent's result.
    static int Push(SDL_Event& event);
};
