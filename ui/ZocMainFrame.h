#pragma once
#include "ui/ZocToolbar.h"

#include <imgui.h>

// The main window's content: one borderless GUI window, "##MainPanel", below
// and beside the toolbar, inside its margins. While a Tovi is connected
// it shows the video panel, otherwise the information page (first steps,
// hotkeys, connection status). Main thread only.
class ZocMainFrame {
public:
    // The space the toolbar takes at the window's edges.
    using ToolbarSpace = ZocToolbar::Space;

    static void Initialize(); // the video panel, the toolbar and its event watch
    static void InitializeVideoPanel();
    static void Destroy(); // safe to call again
    static bool IsVideoFrameAvailable();
    // Builds the main panel and the menu for the current GUI frame.
    static void Refresh();
    static void RefreshInformationWindow();
    static void DisplayToviConnection();

    // The toolbar's space changed (its ToolbarSpace event). While connected
    // the video area keeps its size: the window grows or shrinks by the
    // change, or, maximised or full screen, the video is laid out again.
    static void OnToolbarSpaceChanged(const ToolbarSpace& before, const ToolbarSpace& after);
    // The window size change for a toolbar change (0 when none).
    static int ToolbarGrowth(const ToolbarSpace& before, const ToolbarSpace& after, bool vertical);

    // The connection status line for a discovery status: text and whether
    // it is an error. False for a status without a line.
    static bool GetStatusLine(int status, const char*& text, bool& error);
};
