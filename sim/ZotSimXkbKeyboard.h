#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

// A target's keyboard layout as its desktop applies it: the XKB keymap of
// `layout` or `layout(variant)` compiled by libxkbcommon from the installed
// keyboard data, its own key state (modifiers, AltGr, Level 5, Caps Lock) and
// the compose data of a UTF-8 locale for dead keys. Keys go in as evdev
// codes, one event at a time; what each press types comes out. A layout whose
// own letters are not Latin (ru, gr, ...) sits beside a us layout as a
// desktop sets it up, and types the us group until the target switches.
// Not thread-safe (ZotSimTarget locks).
class ZotSimXkbKeyboard {
public:
    enum class Action { None, Text, Enter, Backspace, Tab, Home, End, Left, Right, Up, Down, Clear };
    struct Typed {
        Action action = Action::None;
        std::u32string text; // for Text: usually one character
    };

    // Null with `error` set for a malformed or unknown layout name.
    static std::unique_ptr<ZotSimXkbKeyboard> Create(const std::string& layout, std::string& error);
    ~ZotSimXkbKeyboard();

    Typed KeyDown(uint16_t evdev);
    void KeyUp(uint16_t evdev);
    // Every key up, no dead key pending (Caps Lock stays as it is).
    void ReleaseAll();
    bool IsCapsLock() const;
    const std::string& GetLayout() const { return mLayout; }

private:
    ZotSimXkbKeyboard() = default;

    std::string mLayout;
    xkb_context* mContext = nullptr;
    xkb_keymap* mKeymap = nullptr;
    xkb_state* mState = nullptr;
    xkb_compose_table* mComposeTable = nullptr;
    xkb_compose_state* mCompose = nullptr;
    bool mDown[256] = {};
};
