#pragma once

// Wires the layers below the user interface to it and to the application:
// the notice hooks (dialogs and toasts), and the settings window to the
// terminal window (font scale). Called once at start-up, before any other
// thread runs; test programs call it the same way.
class ZocHooks {
public:
    static void Install();
};
