#pragma once
#include <SDL.h>

#include <string>

class ZocTerminalWindowImpl;

// The terminal window: a second OS window with its own GUI context and
// renderer, running the terminal emulator on the target's serial console.
// Created hidden on first use, then shown and hidden by OnToggleVisibility;
// the emulator and its screen live for the whole process.
//
// Threads: the VTermData handler runs on the message input thread, every
// other function on the main thread; one lock serialises them.
class ZocTerminalWindow {
public:
    // Shows the window (created on first use) when hidden, hides it when shown.
    static void OnToggleVisibility();
    static bool IsShown();
    // One frame of the window while it is shown.
    static void Draw();
    // An event whose window id is the terminal window's (the main loop routes
    // by window id; quit and user events carry none and never come here).
    // Its own close request hides the window.
    static void ProcessSDLEvents(const SDL_Event& event);
    static void OnFontScaleChanged(float scale);
    // The window's position and size; the outputs are untouched when the
    // window does not exist.
    static void GetBounds(int& x, int& y, int& width, int& height);
    // Shuts the GUI backends and destroys the window, renderer and context.
    static void Destroy();

    // The SDL id of the window, 0 when it does not exist.
    static uint32_t GetWindowId();
    // The emulator's screen as text (rows without trailing blanks, then the cursor).
    static std::string ScreenText();
    // The contents, for tests and the benchmark (hold no reference across threads).
    static ZocTerminalWindowImpl& Impl();
};
