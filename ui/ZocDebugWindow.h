#pragma once

// The "Debug (Internal Use Only)" dialog: Tovi test commands and its debug
// log switches, the application's debugging switches and the input test
// run. Not in the side menu unless ZT_DEBUG_MENU=1 is set in the
// environment. Main thread only.
class ZocDebugWindow {
public:
    // Queues the modal dialog.
    static void ShowDialog();
    // Its contents; always true (the close box ends it).
    static bool ShowDialogContents(bool firstFrame);
    static void ShowToviTab();
    static void ShowMiscTab();
    // Whether the side menu lists the dialog (ZT_DEBUG_MENU=1).
    static bool IsMenuEnabled();
};
