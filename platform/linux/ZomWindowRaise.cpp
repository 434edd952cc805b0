/*
 * Finds a top-level X window owned by a given process and asks for it to be activated and raised.
 * RaiseProcessWindow opens its own display connection and installs an error handler that ignores
 * every X error. It then walks the windows from Candidates and picks the first one whose
 * _NET_WM_PID list holds exactly that pid and whose title passes TitleBeginsWith. ListProperty
 * reads the 32-bit properties for both the client list and the pid. Once the display has opened,
 * the previous handler is restored and the connection closed on both the found and not-found
 * paths.
 */
#include "platform/linux/ZomWindowRaise.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace {

// The CARDINAL or WINDOW list of a property; empty when absent.
std::vector<unsigned long> ListProperty(Display* display, Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 32-bit items without deleting the property. A property of another type or
    // format yields an empty list, so it looks the same as an absent one.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (actualType == type && format == 32) {
            // Xlib hands format-32 data back as an array of long even where long is 64 bits, so it
            // is read as unsigned long and not as a 32-bit type.
            const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        // The buffer is freed whether or not its type matched.
        XFree(data);
    }
    return values;
}

bool TitleBeginsWith(Display* display, Window window, const std::string& prefix) {
    std::string title;
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // _NET_WM_NAME is requested as UTF8_STRING, and only 8-bit data is taken. It is copied by its
    // item count because it need not end in a NUL.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 8)
            title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    // Windows without a usable _NET_WM_NAME fall back to the legacy WM_NAME through XFetchName.
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    // An empty prefix matches every window, and a title shorter than the prefix never matches. For
    // example, prefix "Zo" against title "Z" compares "Z" with "Zo" and fails.
    return title.compare(0, prefix.size(), prefix) == 0;
}

// Candidates: the window manager's client list, or without one the windows
// two levels below the root (top-levels and their reparented clients).
std::vector<Window> Candidates(Display* display, Window root) {
    Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    std::vector<Window> windows;
    for (unsigned long id : ListProperty(display, root, clientList, XA_WINDOW))
        windows.push_back(Window(id));
    // A non-empty client list is used as it is, without the tree walk.
    if (!windows.empty())
        return windows;
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            windows.push_back(children[i]);
            Window* grand = nullptr;
            unsigned grandCount = 0;
            // If XQueryTree fails for one child, only that child's children are left out; the
            // child itself is already in the list.
            if (XQueryTree(display, children[i], &rootReturn, &parent, &grand, &grandCount)) {
                windows.insert(windows.end(), grand, grand + grandCount);
                if (grand)
                    XFree(grand);
            }
        }
        if (children)
            XFree(children);
    }
    return windows;
}

} // namespace

bool ZomWindowRaise::RaiseProcessWindow(pid_t pid, const std::string& titlePrefix, std::string& error) {
    if (pid <= 0) {
        error = "the running instance's process id is not known";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "no X display";
        return false;
    }
    // A window that disappears while it is examined must not end this process.
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window found = None;
    for (Window window : Candidates(display, root)) {
        std::vector<unsigned long> owner = ListProperty(display, window, pidAtom, XA_CARDINAL);
        // A pid list of any other length is skipped, and the title is read only after the pid has
        // matched.
        if (owner.size() == 1 && pid_t(owner[0]) == pid && TitleBeginsWith(display, window, titlePrefix)) {
            found = window;
            break;
        }
    }
    if (found != None) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // requested by a pager-like tool on the user's behalf
        event.xclient.data.l[1] = CurrentTime;
        // The request is sent to the root window with the redirect and notify masks, which is how
        // a client asks the window manager for activation.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XMapRaised(display, found);
        // XSync makes any error from these requests arrive while the ignoring handler is still
        // installed.
        XSync(display, False);
    } else {
        error = "no window of process " + std::to_string(pid) + " on the display";
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return found != None;
}
