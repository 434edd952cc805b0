#include "input/ZocHotkeys.h"

#include <SDL.h>

#include <algorithm>

#include <gtest/gtest.h>

TEST(HotkeysTest, MatchingWithTheDefaultHotkeys) {
    const ZocSettings::Hotkeys hotkeys = ZocSettings::DefaultHotkeys();
    struct Case {
        int scancode;
        uint16_t keymod;
        int id;
    };
    const Case cases[] = {
        {SDL_SCANCODE_LALT, KMOD_LCTRL | KMOD_LALT, ZocSettings::Hotkey::ReleaseCapture},
        {SDL_SCANCODE_X, KMOD_RCTRL | KMOD_LALT, ZocSettings::Hotkey::ReleaseCapture},
        {SDL_SCANCODE_F, KMOD_LCTRL | KMOD_LSHIFT, ZocSettings::Hotkey::FullScreen},
        {SDL_SCANCODE_F12, KMOD_LCTRL | KMOD_RSHIFT, ZocSettings::Hotkey::FrameCounting},
        {SDL_SCANCODE_F, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT, 0}, // three modifiers: none has them
        {SDL_SCANCODE_T, KMOD_LSHIFT, 0},                          // Toolbar needs Ctrl+Shift
        {SDL_SCANCODE_LCTRL, KMOD_LCTRL, 0},
        {SDL_SCANCODE_A, KMOD_CAPS | KMOD_NUM, 0}, // lock keys are no modifiers
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZocHotkeys::GetHotkeyIndex(hotkeys, c.scancode, c.keymod), c.id) << c.scancode;
}

TEST(HotkeysTest, KeyStrokeTexts) {
    auto make = [](int scanCode, bool ctrl, bool shift, bool alt, bool gui) {
        ZocSettings::Hotkey h;
        h.scanCode = scanCode;
        h.ctrl = ctrl;
        h.shift = shift;
        h.alt = alt;
        h.gui = gui;
        return h;
    };
    EXPECT_EQ(ZocHotkeys::GetHotkeyKeyStrokes(make(0, true, false, true, false)), "Ctrl-Alt");
    EXPECT_EQ(ZocHotkeys::GetHotkeyKeyStrokes(make(0x0E, false, false, false, true)), "Super-K");
    EXPECT_EQ(ZocHotkeys::GetHotkeyKeyStrokes(make(0x45, true, true, false, false)), "Ctrl-Shift-F12");
    EXPECT_EQ(ZocHotkeys::GetHotkeyKeyStrokes(make(0x27, true, false, false, false)), "Ctrl-0");
    EXPECT_EQ(ZocHotkeys::GetHotkeyKeyStrokes(make(0x4C, true, false, false, false)), "Ctrl-?");
    EXPECT_EQ(ZocHotkeys::GetHotkeyKeyStrokes(make(0, true, false, false, false)), "");
}

// A hotkey conflicts with another of the same key-set, and with one of the
// same modifiers where either has no other key: the modifiers-only one
// matches when its last modifier goes down, so the other could never act.
TEST(HotkeysTest, ConflictsWithTheSameKeysOrAModifiersOnlyHotkey) {
    using H = ZocSettings::Hotkey;
    const ZocSettings::Hotkeys defaults = ZocSettings::DefaultHotkeys();
    for (const H& hotkey : defaults)
        EXPECT_EQ(ZocHotkeys::GetConflictingHotkey(defaults, hotkey), 0)
            << ZocHotkeys::GetHotkeyName(hotkey.id);

    auto edited = [&](H::Id id, int scanCode, bool ctrl, bool shift, bool alt) {
        H h = *std::find_if(defaults.begin(), defaults.end(), [id](const H& d) { return d.id == id; });
        h.scanCode = scanCode;
        h.ctrl = ctrl;
        h.shift = shift;
        h.alt = alt;
        h.gui = false;
        return h;
    };
    struct Case {
        H hotkey;
        int conflict;
    };
    const Case cases[] = {
        // Ctrl+Alt alone releases capture: Ctrl+Alt+K could never act.
        {edited(H::FullScreen, SDL_SCANCODE_K, true, false, true), H::ReleaseCapture},
        // The release hotkey made Ctrl+Shift would swallow Ctrl+Shift+T
        // (the first of the Ctrl+Shift hotkeys).
        {edited(H::ReleaseCapture, 0, true, true, false), H::Toolbar},
        // Another hotkey's exact keys.
        {edited(H::PasteText, SDL_SCANCODE_F, true, true, false), H::FullScreen},
        // Other modifiers, or the same modifiers with another key: fine.
        {edited(H::FullScreen, SDL_SCANCODE_K, false, true, true), 0},
        {edited(H::FullScreen, SDL_SCANCODE_K, true, true, false), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZocHotkeys::GetConflictingHotkey(defaults, c.hotkey), c.conflict)
            << ZocHotkeys::GetHotkeyName(c.hotkey.id) << " as " << ZocHotkeys::GetHotkeyKeyStrokes(c.hotkey);

    // A deactivated hotkey (no keys at all) conflicts with nothing.
    ZocSettings::Hotkeys hotkeys = defaults;
    for (H& h : hotkeys)
        if (h.id == H::PasteText)
            h = edited(H::PasteText, 0, false, false, false);
    const H probe = edited(H::FullScreen, 0, false, false, false);
    EXPECT_EQ(ZocHotkeys::GetConflictingHotkey(hotkeys, probe), 0);
}
