/*
 * Turns SDL key events into characters in the GUI's input queue. Special keys become fixed byte
 * strings, Ctrl with a letter or one of a few punctuation keys becomes a control code, and other
 * printable key codes go through Caps Lock and a US shift map. Every event first copies its
 * modifier state into the GUI's modifier flags, on key up too, so a released modifier is cleared.
 */
#include "terminal/ZocSdlKey.h"

#include <imgui.h>

namespace {

// Queues each byte of a NUL-terminated string as one character; the cast through uint8_t keeps
// high bytes from becoming negative.
void add(ImGuiIO& io, const char* bytes) {
    for (const char* p = bytes; *p; ++p)
        io.AddInputCharacter(unsigned(uint8_t(*p)));
}

// The bytes of a special key, or null for every other key.
const char* specialKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
        return "\x08";
    case SDLK_TAB:
        return "\x09";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_RETURN2:
        return "\x0A";
    case SDLK_ESCAPE:
        return "\x1B";
    case SDLK_DELETE:
        return "\x7F";
    case SDLK_F1:
        return "\x1B[OP";
    case SDLK_F2:
        return "\x1B[OQ";
    case SDLK_F3:
        return "\x1B[OR";
    case SDLK_F4:
        return "\x1B[OS";
    case SDLK_INSERT:
        return "\x1B[2~";
    case SDLK_HOME:
        return "\x1B[1~";
    case SDLK_PAGEUP:
        return "\x1B[5~";
    case SDLK_END:
        return "\x1B[4~";
    case SDLK_PAGEDOWN:
        return "\x1B[6~";
    case SDLK_UP:
        return "\x1B[A";
    case SDLK_DOWN:
        return "\x1B[B";
    case SDLK_RIGHT:
        return "\x1B[C";
    case SDLK_LEFT:
        return "\x1B[D";
    default:
        return nullptr;
    }
}

// US layout: the character Shift gives, or the key itself.
int shifted(int c) {
    static const char kFrom[] = "1234567890-=[;',./\\`]";
    static const char kTo[] = "!@#$%^&*()_+{:\"<>?|~}";
    // Linear search: the character at the same index in kTo, so ';' gives ':'; keys not in kFrom
    // come back unchanged.
    for (int i = 0; kFrom[i]; ++i)
        if (kFrom[i] == c)
            return kTo[i];
    return c;
}

} // namespace

int ZocSdlKey::TranslateAlphaCtrlKey(SDL_Keycode key) {
    // SDL key codes of letters are their lowercase ASCII, so 'c' gives 3.
    if (key >= SDLK_a && key <= SDLK_z)
        return int(key - SDLK_a) + 1;
    switch (key) {
    case SDLK_LEFTBRACKET:
        return 0x1B;
    case SDLK_BACKSLASH:
        return 0x1C;
    case SDLK_RIGHTBRACKET:
        return 0x1D;
    case '~':
        return 0x1E;
    case SDLK_QUESTION:
        return 0x1F;
    case SDLK_SPACE:
        return 0;
    default:
        return -1;
    }
}

void ZocSdlKey::AddKeyModifiers(ImGuiIO& io, uint16_t mod) {
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

void ZocSdlKey::OnKeyDown(const SDL_KeyboardEvent& key, ImGuiIO& io) {
    const SDL_Keycode sym = key.keysym.sym;
    const uint16_t mod = key.keysym.mod;
    AddKeyModifiers(io, mod);
    // Special keys are tested before the printable range check, since codes such as backspace and
    // the arrows lie outside it.
    if (const char* bytes = specialKey(sym)) {
        add(io, bytes);
        return;
    }
    if (sym < 0x20 || sym > 0x7E)
        return;
    if (mod & KMOD_CTRL) {
        const int code = TranslateAlphaCtrlKey(sym);
        if (code == 0)
            return; // Ctrl+space: NUL is not sent
        // A negative code means Ctrl has no control code for this key, so it is typed below as an
        // ordinary character.
        if (code > 0) {
            io.AddInputCharacter(unsigned(code));
            return;
        }
    }
    const bool shift = (mod & KMOD_SHIFT) != 0;
    int c = int(sym);
    if (c >= 'a' && c <= 'z') {
        // Shift and Caps Lock cancel each other: with both on, 'a' stays lowercase.
        if (shift != ((mod & KMOD_CAPS) != 0))
            c -= 'a' - 'A';
    } else if (shift) {
        c = shifted(c);
    }
    io.AddInputCharacter(unsigned(c));
}

void ZocSdlKey::OnKeyUp(const SDL_KeyboardEvent& key, ImGuiIO& io) {
    AddKeyModifiers(io, key.keysym.mod);
}
