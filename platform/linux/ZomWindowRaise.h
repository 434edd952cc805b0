#pragma once
#include <string>
#include <sys/types.h>

// Brings another process's main window to the front on the X display (the
// way a taskbar does: _NET_ACTIVE_WINDOW, and a map-and-raise for displays
// without a window manager).
class ZomWindowRaise {
public:
    // The top-level window of process `pid` whose title begins with
    // `titlePrefix`; false with `error` set when there is none or no display.
    static bool RaiseProcessWindow(pid_t pid, const std::string& titlePrefix, std::string& error);
};
