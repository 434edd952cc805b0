#pragma once
#include <SDL.h>

#include <cstdint>

struct ImFontAtlas;

// The program's top level: start-up, the main loop and the orderly shutdown.
// Everything here runs on the main thread. Other threads reach the user
// interface only through ZocGlobals flags, SDL user events, modal dialog
// requests and toast notifications; those that change what is shown wake
// the loop (ZomEventWait::Wake), which repaints at once; flags set without
// a wake show at the next check frame (see ZocRepaintPacer).
class ZocApplication {
public:
    // The program takes no command-line options.
    static void ParseCommandLineArguments(int argc, char** argv);

    // Start-up, main loop, shutdown: 0 on a normal exit, -1 when start-up failed.
    static int Run();

    // Start-up steps (Run calls them in this order).
    static bool InitializeFrameworks(); // SDL and the GUI context
    // The four fonts into `atlas`, rasterised; the fonts are kept in ZocGlobals.
    static void CreateFontAtlas(ImFontAtlas& atlas, float fontSize);
    static bool InitializeApplication(); // folders, log, settings, global services
    static bool CreateMainWindow();      // window, renderer, GUI backends

    // One iteration of the main loop: events, status, a repaint when
    // something can have changed (ZocRepaintPacer), device scan, then a
    // wait for the next event (up to 5 ms while a Tovi is connected; else
    // until the pacer or the scan want the loop back).
    static void RunLoopIteration();
    // Builds and presents one GUI frame.
    static void RefreshWindows();
    // Main-window move and resize handling.
    static void HandleEvent(const SDL_Event& event);
    // Refreshes the status flags from the window and the services.
    static void UpdateStatus();
    // Saves the settings and tears down the GUI, renderer, window and SDL;
    // only the settings are skipped when no main window was created.
    static void ShutdownUserInterface();

    // What the GUI must not see: cursor, Tab and Return keys while they are
    // being typed to the target (otherwise GUI navigation would react).
    struct GuiRoutingState {
        bool toviConnected = false;
        bool captureEnabled = false;      // hidCapture.enabled
        bool fastKeyboardCapture = false; // hidCapture.fastKeyboardCapture
        bool menuShown = false;
        bool showGuiDemo = false;
        bool anyPopupOpen = false;
    };
    static bool IsWithheldFromGui(const SDL_Event& event, const GuiRoutingState& state);

    // Records one frame's build time; returns true when a report is due (and
    // then fills the figures and starts a new period of `refreshRate` × 10 frames).
    struct FrameStats {
        uint64_t minMs = 1000;
        uint64_t maxMs = 0;
        uint64_t totalMs = 0;
        uint32_t count = 0;
        uint32_t maxCount = 100;
        bool Add(uint64_t spanMs, int refreshRate, uint64_t& min, uint64_t& max, uint64_t& average);
    };

private:
    // Builds one GUI frame; presents it when `mustPresent`, when it shows a
    // new video frame or when its draw data differs from the last presented
    // one. True when it changes by itself (the next one is wanted soon).
    static bool BuildFrame(bool mustPresent);

    static inline bool sMainWindowCreated = false;
    static inline ImFontAtlas* sFontAtlas = nullptr; // owned here, shared with the GUI context
};
