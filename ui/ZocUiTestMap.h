#pragma once
// Where the main window's controls are, for end-to-end tests that click them
// as a person would. When the environment names a file in ZT_TEST_UI_MAP,
// controls that call Mark right after they were drawn are written to it
// once per drawn frame in which the set changed, one per line:
//   NAME<TAB>X<TAB>Y<TAB>W<TAB>H<TAB>ENABLED
// with coordinates inside the main window. The file is replaced whole
// (temporary file and rename), so a reader never sees half of it. Without
// the variable Mark costs one test of a flag. Main thread only.
#include <string>

class ZocUiTestMap {
public:
    // Records the last drawn item under `name` (only the frame's last one
    // of a name is kept).
    static void Mark(const std::string& name, bool enabled = true);
    // Records the current window as "window/NAME" and, when it has one, its
    // title bar's close box as "close/NAME".
    static void MarkWindow(const std::string& name, bool closeBox);
    // Records a rectangle given in screen points under `name`.
    static void MarkArea(const std::string& name, float minX, float minY, float maxX, float maxY);
    // Writes the frame's marks when they differ from the last written set,
    // then starts the next frame's. Called once per drawn frame.
    static void EndFrame();
    static bool IsEnabled();
    // Tests: write to `path` from now on (empty: off).
    static void SetPath(const std::string& path);
    // The text the next EndFrame would compare and write (tests).
    static std::string PendingText();
};
