#include "platform/linux/ZomEventWait.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
std::atomic<int> s_eventFd{-1};
int s_displayFd = -1;

SDL_threadID s_mainThread = 0;
bool s_woken = false; // main thread: the wait took a wake

// Takes what the counter holds; true when it held anything.
bool Drain(int fd) {
    uint64_t count = 0;
    return read(fd, &count, sizeof count) == ssize_t(sizeof count) && count > 0;
}

// Runs on the pushing thread, just before the event is queued; a wait that
// misses the event itself finds it queued on its next round. Events the
// main thread queues itself need no wake.
int SDLCALL OnEvent(void*, SDL_Event*) {
    if (SDL_ThreadID() != s_mainThread)
        ZomEventWait::Wake();
    return 0;
}
} // namespace

void ZomEventWait::Initialize(SDL_Window* window) {
    if (s_eventFd >= 0 || !window)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    s_displayFd = ConnectionNumber(info.info.x11.display);
#else
    return;
#endif
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0 || s_displayFd < 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    s_mainThread = SDL_ThreadID();
    s_eventFd = fd;
    SDL_AddEventWatch(OnEvent, nullptr);
}

void ZomEventWait::Finalize() {
    if (s_eventFd < 0)
        return;
    // Removing the watch waits for one that runs on another thread.
    SDL_DelEventWatch(OnEvent, nullptr);
    close(s_eventFd.exchange(-1));
    s_displayFd = -1;
    s_woken = false;
}

void ZomEventWait::Wait(int timeoutMs) {
    const int fd = s_eventFd;
    if (fd < 0) {
        SDL_WaitEventTimeout(nullptr, timeoutMs);
        return;
    }
    // Whatever the display library has already read is turned into events
    // first: the connection then shows only what is new.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
        return;
    pollfd fds[2] = {{s_displayFd, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN) && Drain(fd))
        s_woken = true;
}

bool ZomEventWait::TakeWake() {
    const int fd = s_eventFd;
    bool woken = s_woken;
    s_woken = false;
    if (fd >= 0 && Drain(fd)) // a wake while the loop was busy
        woken = true;
    return woken;
}

void ZomEventWait::Wake() {
    const int fd = s_eventFd;
    if (fd < 0)
        return;
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // The counter is full: the loop is awake already.
    }
}

int ZomEventWait::Push(SDL_Event& event) {
    const int result = SDL_PushEvent(&event);
    if (result > 0)
        Wake();
    return result;
}
