/*
 * Wraps libxkbcommon to turn evdev key events into what a desktop using a given layout would type.
 * Create checks the layout name and compiles the keymap, putting a us group first when the A key
 * does not give a Latin letter. It then builds the key state and, if the locale's compose table
 * loads, a compose state. KeyDown reads the symbol, the text and the Ctrl/Alt/Logo state before it
 * applies the key. It then lets modifier combinations, dead keys, editing keys or plain text
 * decide the result. KeyUp and ReleaseAll undo only the presses recorded in mDown.
 */
#include "sim/ZotSimXkbKeyboard.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace {
// XKB keycodes are evdev codes plus 8.
constexpr uint32_t kXkbOffset = 8;

// Accepts a layout or variant name of 1 to 64 characters: lower-case letters, digits, '_' and '-',
// plus upper case only when `upper` is set (for variants). For example "nodeadkeys" passes, and
// "de us" fails on the space.
bool ValidWord(const std::string& w, bool upper) {
    if (w.empty() || w.size() > 64)
        return false;
    for (char c : w)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              (upper && c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// Compiles with the evdev rules, the pc105 model and no options. A comma-separated layout list
// gives one group per entry, and variants are matched to layouts by position. Returns null when
// the keyboard data has no such layout.
xkb_keymap* Compile(xkb_context* context, const std::string& layouts, const std::string& variants) {
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layouts.c_str();
    names.variant = variants.c_str();
    names.options = "";
    return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

// Modifier and lock keysyms type nothing themselves; KeyDown returns an empty result for them
// after updating the state.
bool IsModifierSym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock;
}
} // namespace

std::unique_ptr<ZotSimXkbKeyboard> ZotSimXkbKeyboard::Create(const std::string& layout, std::string& error) {
    // The base is everything before '(', or the whole name when there is no '('.
    const size_t open = layout.find('(');
    const std::string base = layout.substr(0, open);
    std::string variant;
    if (open != std::string::npos) {
        // A '(' requires the name to end in ')', so "fr(azerty" is rejected here.
        if (layout.back() != ')') {
            error = "malformed keyboard layout '" + layout + "' (expected LAYOUT or LAYOUT(VARIANT))";
            return nullptr;
        }
        // Strips '(' and the final ')': for "de(neo)", open is 2 and the size 7, so substr(3, 3)
        // gives "neo". An empty "()" later fails ValidWord.
        variant = layout.substr(open + 1, layout.size() - open - 2);
    }
    if (!ValidWord(base, false) || (open != std::string::npos && !ValidWord(variant, true))) {
        error = "malformed keyboard layout '" + layout + "' (expected LAYOUT or LAYOUT(VARIANT))";
        return nullptr;
    }
    std::unique_ptr<ZotSimXkbKeyboard> keyboard(new ZotSimXkbKeyboard);
    keyboard->mLayout = layout;
    // With no environment names, environment settings cannot change the names that Compile passes.
    keyboard->mContext = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!keyboard->mContext) {
        error = "no keymap compiler";
        return nullptr;
    }
    // Only critical messages are logged, so warnings from the keyboard data stay quiet.
    xkb_context_set_log_level(keyboard->mContext, XKB_LOG_LEVEL_CRITICAL);
    keyboard->mKeymap = Compile(keyboard->mContext, base, variant);
    if (!keyboard->mKeymap) {
        error = "the keyboard data has no layout '" + layout + "'";
        return nullptr;
    }
    // Whether the A key types a Latin letter; if not, a us group comes first.
    const xkb_keysym_t* syms = nullptr;
    // Evdev code 30 is the A key; group 0, level 0 is its unshifted symbol.
    const int n = xkb_keymap_key_get_syms_by_level(keyboard->mKeymap, 30 + kXkbOffset, 0, 0, &syms);
    const bool latin = n == 1 && ((syms[0] >= XKB_KEY_a && syms[0] <= XKB_KEY_z) ||
                                  (syms[0] >= XKB_KEY_A && syms[0] <= XKB_KEY_Z));
    // With us listed first, group 0 types us letters. If the pair fails to compile, the non-Latin
    // keymap is kept on its own.
    if (!latin) {
        if (xkb_keymap* pair = Compile(keyboard->mContext, "us," + base, "," + variant)) {
            xkb_keymap_unref(keyboard->mKeymap);
            keyboard->mKeymap = pair;
        }
    }
    // State and compose are created only after the final keymap is chosen, so they follow the pair
    // when one was built.
    keyboard->mState = xkb_state_new(keyboard->mKeymap);
    keyboard->mComposeTable =
        xkb_compose_table_new_from_locale(keyboard->mContext, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    // Missing compose data is not an error: mCompose stays null and KeyDown skips dead-key
    // handling.
    if (keyboard->mComposeTable)
        keyboard->mCompose = xkb_compose_state_new(keyboard->mComposeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    // Each early return lets the unique_ptr destroy the partly built keyboard through the
    // destructor.
    if (!keyboard->mState) {
        error = "no keyboard state";
        return nullptr;
    }
    return keyboard;
}

ZotSimXkbKeyboard::~ZotSimXkbKeyboard() {
    // Objects are released in the reverse order of their creation.
    xkb_compose_state_unref(mCompose);
    xkb_compose_table_unref(mComposeTable);
    xkb_state_unref(mState);
    xkb_keymap_unref(mKeymap);
    xkb_context_unref(mContext);
}

ZotSimXkbKeyboard::Typed ZotSimXkbKeyboard::KeyDown(uint16_t evdev) {
    Typed typed;
    // Codes beyond the 256 entries of mDown type nothing and leave the state alone.
    if (evdev >= 256)
        return typed;
    const xkb_keycode_t code = evdev + kXkbOffset;
    // The symbol comes from the state before the key's own effect.
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(mState, code);
    const uint32_t utf32 = xkb_state_key_get_utf32(mState, code);
    // Modifiers are read before this key updates the state, so pressing Ctrl does not count as
    // Ctrl being held for that same key.
    const bool ctrl = xkb_state_mod_name_is_active(mState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    const bool altOrLogo =
        xkb_state_mod_name_is_active(mState, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0 ||
        xkb_state_mod_name_is_active(mState, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0;
    // The state is updated and the key is marked down even when it types nothing, so a later KeyUp
    // balances it.
    xkb_state_update_key(mState, code, XKB_KEY_DOWN);
    mDown[evdev] = true;
    if (sym == XKB_KEY_NoSymbol || IsModifierSym(sym))
        return typed;
    // Ctrl, Alt or Logo combinations type no text. Only Ctrl+L without Alt or Logo gives Clear,
    // and any pending dead key is dropped.
    if (ctrl || altOrLogo) {
        if (ctrl && !altOrLogo && (sym == XKB_KEY_l || sym == XKB_KEY_L))
            typed.action = Action::Clear;
        if (mCompose)
            xkb_compose_state_reset(mCompose);
        return typed;
    }
    if (mCompose) {
        // Every remaining symbol is fed to compose. NOTHING means it is not part of a sequence,
        // and it falls through to the plain handling below.
        xkb_compose_state_feed(mCompose, sym);
        switch (xkb_compose_state_get_status(mCompose)) {
        case XKB_COMPOSE_COMPOSING:
            return typed; // a dead key waits for the next key
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(mCompose);
            return typed;
        case XKB_COMPOSE_COMPOSED: {
            const xkb_keysym_t composed = xkb_compose_state_get_one_sym(mCompose);
            char utf8[64];
            const int n = xkb_compose_state_get_utf8(mCompose, utf8, sizeof utf8);
            xkb_compose_state_reset(mCompose);
            if (n <= 0 && composed == XKB_KEY_NoSymbol)
                return typed;
            typed.action = Action::Text;
            // The composed text is UTF-8; decode it into characters.
            for (int i = 0; i < n && i < int(sizeof utf8);) {
                const uint8_t lead = uint8_t(utf8[i]);
                // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
                // is 3, anything else 4. For "é" (C3 A9): len is 2, c = 0xC3 & 0x1F = 3, then (3
                // << 6) | 0x29 = 0xE9.
                const int len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
                char32_t c = len == 1 ? lead : lead & (0x7F >> len);
                // The i + k < n guard keeps a sequence cut short at the end of the text from
                // reading past n bytes.
                for (int k = 1; k < len && i + k < n; ++k)
                    c = (c << 6) | (uint8_t(utf8[i + k]) & 0x3F);
                typed.text.push_back(c);
                i += len;
            }
            // When compose yields a keysym but no UTF-8 text, the keysym's own character is used.
            if (n <= 0)
                typed.text.push_back(xkb_keysym_to_utf32(composed));
            return typed;
        }
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    switch (sym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        typed.action = Action::Enter;
        return typed;
    case XKB_KEY_BackSpace:
        typed.action = Action::Backspace;
        return typed;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
        typed.action = Action::Tab;
        return typed;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        typed.action = Action::Home;
        return typed;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        typed.action = Action::End;
        return typed;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        typed.action = Action::Left;
        return typed;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        typed.action = Action::Right;
        return typed;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        typed.action = Action::Up;
        return typed;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        typed.action = Action::Down;
        return typed;
    default:
        break;
    }
    // Text is produced only for printable code points; control characters below 0x20 and DEL give
    // no action.
    if (utf32 >= 0x20 && utf32 != 0x7F) {
        typed.action = Action::Text;
        typed.text.push_back(char32_t(utf32));
    }
    return typed;
}

void ZotSimXkbKeyboard::KeyUp(uint16_t evdev) {
    // Ignores keys that KeyDown did not record as pressed, so a repeated or stray release leaves
    // the state untouched.
    if (evdev >= 256 || !mDown[evdev])
        return;
    mDown[evdev] = false;
    xkb_state_update_key(mState, evdev + kXkbOffset, XKB_KEY_UP);
}

void ZotSimXkbKeyboard::ReleaseAll() {
    // Calls KeyUp for each code, so only keys recorded as down are released. A locked Caps Lock is
    // not a held key and stays on.
    for (uint16_t code = 0; code < 256; ++code)
        KeyUp(code);
    if (mCompose)
        xkb_compose_state_reset(mCompose);
}

bool ZotSimXkbKeyboard::IsCapsLock() const {
    // Checks the locked modifiers, not whether the Caps key is held.
    return xkb_state_mod_name_is_active(mState, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}
