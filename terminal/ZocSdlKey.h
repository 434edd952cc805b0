#pragma once
#include <SDL.h>

struct ImGuiIO;

// Key translation of the terminal window: SDL key events become characters in
// the GUI's input character queue, which the emulator turns into bytes for the
// target (terminal::Terminal::draw). Special keys are sent on key down (so
// auto-repeat repeats them), printable keys on key up, by key code with a US
// shift map. Text-input events are not used, so nothing is typed twice.
//
// A printable key is translated with the modifiers held when it went down:
// people often let go of Ctrl or Shift a moment before the key itself, and
// Ctrl+C must not become a plain 'c' then.
class ZocSdlKey {
public:
    // Both set the GUI's Ctrl, Shift, Alt and Super states from the event's
    // modifier state afterwards.
    void OnKeyDown(const SDL_KeyboardEvent& key, ImGuiIO& io);
    void OnKeyUp(const SDL_KeyboardEvent& key, ImGuiIO& io);
    // The control code of `key` with Ctrl held ('a'..'z' -> 1..26, '[' 27,
    // '\' 28, ']' 29, '~' 30, '?' 31; space 0), or -1 when it has none.
    static int TranslateAlphaCtrlKey(SDL_Keycode key);
    static void AddKeyModifiers(ImGuiIO& io, uint16_t mod);

private:
    static constexpr int kPrintable = 0x7F - 0x20;
    // Per printable key code: down, and the modifiers it went down with.
    bool mDown[kPrintable] = {};
    uint16_t mDownMod[kPrintable] = {};
};
