#pragma once
#include "app/ZocSettings.h"

#include <cstdint>
#include <string>

// The hotkeys' matching and naming. The hotkeys themselves live in the
// settings (fixed membership; their order is the matching priority).
class ZocHotkeys {
public:
    // Id of the hotkey that the key-down of `scancode` with SDL modifier
    // state `keymod` matches, 0 for none. A hotkey always needs a modifier;
    // with two or more modifiers a modifiers-only hotkey matches any key.
    static int GetHotkeyIndex(const ZocSettings::Hotkeys& hotkeys, int scancode, uint16_t keymod);
    static int GetHotkeyIndex(int scancode, uint16_t keymod);

    // Id of the hotkey in `hotkeys` (other than `hotkey` itself) that keeps
    // `hotkey` from ever matching or would match the same keys, 0 for none:
    // the same key-set, or the same modifiers where either side has no
    // other key (a modifiers-only hotkey matches as soon as its last
    // modifier goes down, before any other key can join it).
    static int GetConflictingHotkey(const ZocSettings::Hotkeys& hotkeys, const ZocSettings::Hotkey& hotkey);

    // Display text such as "Ctrl-Shift-F" ("Alt" and "Super" for the
    // Option and Command keys); empty with fewer than two parts.
    static std::string GetHotkeyKeyStrokes(const ZocSettings::Hotkey& hotkey);
    static const char* GetHotkeyName(int id);
    static const char* GetHotkeyDescription(int id);
};
