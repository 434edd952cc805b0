#include "input/ZocHotkeys.h"

#include <SDL.h>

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
