#pragma once

// The application's action table: fills every named slot of ZocAction with
// its rules and handler, and installs the hooks through which the message
// channel, the input capture and the session trigger actions. A feature that
// lands later fills in its row here; until then its IsShown answers false.
// Main thread only, except RequestDisconnect.
class ZocActionTable {
public:
    // Creates the whole table once (start-up, after settings and globals).
    static void Initialize();

    // Switches the main window into or out of full screen. On failure
    // nothing changes (flag, check mark and layout stay) and the error is
    // logged; true when the window is in the asked-for state.
    static bool SetFullScreen(bool on);

    // Another thread asks for the Tovi to be taken down: marks the connect
    // action, which then only disconnects (it never connects for such a
    // request, even when the Tovi went down meanwhile).
    static void RequestDisconnect();
};
