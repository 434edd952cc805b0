#pragma once
#include <SDL.h>

struct ImGuiIO;

// Key translation of the terminal window: SDL key events become characters in
// the GUI's input character queue, which the emulator turns into bytes for the
// target (terminal::Terminal::draw). Every key is sent on its key down, as a
// terminal does (auto-repeat repeats it; overlapping keystrokes keep the order
// they were pressed in), printable keys by key code with a US shift map and the
// modifiers held at that moment. Text-input events are not used, so nothing is
// typed twice.
class ZocSdlKey {
public:
    // Both set the GUI's Ctrl, Shift, Alt and Super states from the event's
    // modifier state.
    void OnKeyDown(const SDL_KeyboardEvent& key, ImGuiIO& io);
    void OnKeyUp(const SDL_KeyboardEvent& key, ImGuiIO& io);
    // The control code of `key` with Ctrl held ('a'..'z' -> 1..26, '[' 27,
    // '\' 28, ']' 29, '~' 30, '?' 31; space 0), or -1 when it has none.
    static int TranslateAlphaCtrlKey(SDL_Keycode key);
    static void AddKeyModifiers(ImGuiIO& io, uint16_t mod);
};
