/*
 * Matches SDL key-down events against the settings' hotkey list, finds clashes between hotkeys,
 * and turns hotkeys and their ids into display text. Matching and clash checks both compare
 * modifiers through the local Mods record, so a hotkey matches only with exactly its own modifiers
 * held, not with extra ones. The list is walked in order and the first hit wins, which is how
 * earlier entries take priority.
 */
#include "input/ZocHotkeys.h"

#include <SDL.h>

namespace {
// The four modifier groups as plain flags, so SDL's left/right masks and a settings hotkey compare
// as equal sets.
struct Mods {
    bool ctrl, shift, alt, gui;
    int Count() const { return int(ctrl) + int(shift) + int(alt) + int(gui); }
    bool Equals(const ZocSettings::Hotkey& hotkey) const {
        return hotkey.ctrl == ctrl && hotkey.shift == shift && hotkey.alt == alt && hotkey.gui == gui;
    }
};
} // namespace

int ZocHotkeys::GetHotkeyIndex(const ZocSettings::Hotkeys& hotkeys, int scancode, uint16_t keymod) {
    const Mods mods{(keymod & KMOD_CTRL) != 0, (keymod & KMOD_SHIFT) != 0, (keymod & KMOD_ALT) != 0,
                    (keymod & KMOD_GUI) != 0};
    // With no modifier held nothing matches, not even a modifiers-only hotkey, so ordinary typing
    // never triggers one.
    const int count = mods.Count();
    if (count == 0)
        return 0;
    for (const ZocSettings::Hotkey& hotkey : hotkeys) {
        if (hotkey.id == ZocSettings::Hotkey::None || !mods.Equals(hotkey))
            continue;
        // A scanCode of 0 marks a modifiers-only hotkey; it matches any key only with two or more
        // modifiers, e.g. Ctrl+Alt (0) fires on Ctrl+Alt+anything.
        if (hotkey.scanCode == scancode || (count >= 2 && hotkey.scanCode == 0))
            return int(hotkey.id);
    }
    return 0;
}

int ZocHotkeys::GetHotkeyIndex(int scancode, uint16_t keymod) {
    return GetHotkeyIndex(ZocSettings::Instance().hotKeys, scancode, keymod);
}

int ZocHotkeys::GetConflictingHotkey(const ZocSettings::Hotkeys& hotkeys, const ZocSettings::Hotkey& hotkey) {
    const Mods mods{hotkey.ctrl, hotkey.shift, hotkey.alt, hotkey.gui};
    for (const ZocSettings::Hotkey& other : hotkeys) {
        // Entries with different modifiers can never collide, so only same-modifier entries other
        // than `hotkey` itself are checked.
        if (other.id == hotkey.id || other.id == ZocSettings::Hotkey::None || !mods.Equals(other))
            continue;
        // Such an entry can never match, because GetHotkeyIndex needs a modifier.
        if (other.scanCode == 0 && Mods{other.ctrl, other.shift, other.alt, other.gui}.Count() == 0)
            continue; // deactivated
        // Same key, or either side modifiers-only: Ctrl-Shift (0) conflicts with Ctrl-Shift-F
        // because it fires first.
        if (other.scanCode == hotkey.scanCode || other.scanCode == 0 || hotkey.scanCode == 0)
            return int(other.id);
    }
    return 0;
}

std::string ZocHotkeys::GetHotkeyKeyStrokes(const ZocSettings::Hotkey& hotkey) {
    std::string text;
    // Counts the modifiers plus the key, if any, for the two-part rule below.
    int parts = 0;
    auto add = [&](bool on, const char* name) {
        if (!on)
            return;
        text += name;
        text += "-";
        ++parts;
    };
    add(hotkey.ctrl, "Ctrl");
    add(hotkey.shift, "Shift");
    add(hotkey.alt, "Alt");
    add(hotkey.gui, "Super");
    const int key = hotkey.scanCode;
    if (key != 0) {
        ++parts;
        // USB HID usages: 0x04..0x1D letters, 0x1E..0x26 digits 1-9, 0x27 digit 0, 0x3A..0x45
        // F1-F12; e.g. 0x09 gives 'A'+5 = 'F', 0x3B gives "F2".
        if (key >= 0x04 && key <= 0x1D)
            text += char('A' + key - 0x04);
        else if (key >= 0x1E && key <= 0x26)
            text += char('1' + key - 0x1E);
        else if (key == 0x27)
            text += "0";
        else if (key >= 0x3A && key <= 0x45)
            text += "F" + std::to_string(key - 0x3A + 1);
        else
            text += "?";
    }
    // With no key the text ends in the last modifier's hyphen, e.g. "Ctrl-Shift-" becomes
    // "Ctrl-Shift".
    if (!text.empty() && text.back() == '-')
        text.pop_back();
    // One part alone, a lone modifier or a lone key, can never match in GetHotkeyIndex, so it
    // shows as empty.
    return parts < 2 ? std::string() : text;
}

// Menu label per hotkey id; any id not listed gives "?".
const char* ZocHotkeys::GetHotkeyName(int id) {
    switch (id) {
    case ZocSettings::Hotkey::ReleaseCapture:
        return "Release Keyboard/Mouse Capture";
    case ZocSettings::Hotkey::Toolbar:
        return "Toggle Toolbar";
    case ZocSettings::Hotkey::FullScreen:
        return "Toggle Full Screen";
    case ZocSettings::Hotkey::PasteText:
        return "Paste Text to Target";
    case ZocSettings::Hotkey::AvRecord:
        return "Start/Stop A/V Recording";
    case ZocSettings::Hotkey::FrameCounting:
        return "Toggle Frame Counting";
    case ZocSettings::Hotkey::CopyScreenText:
        return "Copy Screen Text";
    default:
        return "?";
    }
}

// Longer help text per hotkey id; any id not listed gives "?".
const char* ZocHotkeys::GetHotkeyDescription(int id) {
    switch (id) {
    case ZocSettings::Hotkey::ReleaseCapture:
        return "Release keyboard/mouse capture";
    case ZocSettings::Hotkey::Toolbar:
        return "Toggle Toolbar's visibility";
    case ZocSettings::Hotkey::FullScreen:
        return "Toggle full screen mode";
    case ZocSettings::Hotkey::PasteText:
        return "Paste up to 1000 characters from your clipboard to the target device (when Tovi is "
               "connected)";
    case ZocSettings::Hotkey::AvRecord:
        return "Start or stop audio/video recording (when Tovi is connected)";
    case ZocSettings::Hotkey::FrameCounting:
        return "Toggle display video frame count (when Tovi is connected; internal)";
    case ZocSettings::Hotkey::CopyScreenText:
        return "Copy the text on the target's screen to the clipboard (when Tovi is connected)";
    default:
        return "?";
    }
}
