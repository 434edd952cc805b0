/*
 * Builds, for each keyboard layout name, a table from characters to the HID keystrokes that type
 * them on a target using that layout. It compiles the layout with libxkbcommon and asks it what
 * each key produces. Get serves maps from a small cache and otherwise calls Create, which compiles
 * the keymap and pairs a non-Latin layout with a us group. ZocHidKeyMapBuilder then walks the keys
 * at each shift level and adds dead-key compositions from the locale's compose table. Callers turn
 * a found Key into press and release reports with AppendKeystrokes; the UTF-8 helpers decode and
 * encode the text.
 */
#include "input/ZocHidKeyMap.h"

#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "device/protocol/ZoHidUsage.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
using Key = ZocHidKeyMap::Key;
using Stroke = ZocHidKeyMap::Stroke;

// The keys walked: the main block of every board, the extra keys of ISO,
// Brazilian and Japanese boards (a target with another board may read them
// otherwise), the keypad (some programs read its keys as functions).
std::vector<uint8_t> MainKeys() {
    // Usages 0x04 through 0x38 in ascending order; the order decides which key wins when two type
    // the same character.
    std::vector<uint8_t> order;
    for (uint8_t u = 0x04; u <= 0x38; ++u)
        order.push_back(u);
    return order;
}

std::vector<uint8_t> ExtraKeys() {
    // Kept in the listed order; earlier entries win ties in FindKey and in the walk.
    return {0x64, 0x87, 0x89, 0x88, 0x8A, 0x8B, 0x8C};
}

std::vector<uint8_t> KeypadKeys() {
    std::vector<uint8_t> order;
    for (uint8_t u = 0x54; u <= 0x63; ++u)
        order.push_back(u);
    for (uint8_t u : {0x67, 0x85})
        order.push_back(u);
    return order;
}

// Relies on the dead-key keysyms forming one contiguous range in xkbcommon's keysym numbering.
bool IsDeadKeysym(xkb_keysym_t sym) {
    return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_longsolidusoverlay;
}

// Rejects C0 controls, DEL, C1 controls and values past the last Unicode code point; 0, which xkb
// returns for a keysym without a character, fails as well.
bool Printable(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF;
}

// xkbcommon log callback: messages longer than the buffer are cut, trailing newlines are removed,
// and error-level messages are logged as warnings.
void LogFromXkb(xkb_context*, xkb_log_level level, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (level <= XKB_LOG_LEVEL_ERROR)
        ZocLog::Keyboard().Warn("Keymap compiler: %s", line.c_str());
    else
        ZocLog::Keyboard().Debug("Keymap compiler: %s", line.c_str());
}

// Returns null when xkbcommon can't create a context; every caller checks for that.
xkb_context* NewContext() {
    // The names come from the caller alone, never from XKB_DEFAULT_* of
    // the environment.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context) {
        xkb_context_set_log_fn(context, &LogFromXkb);
        xkb_context_set_log_level(context, XKB_LOG_LEVEL_ERROR);
    }
    return context;
}

// The compose data of a UTF-8 locale: which dead key and base key give which
// character. Loaded once; only read afterwards.
xkb_compose_table* ComposeTable() {
    // Built once under the static-initialisation guard. A null result is kept too, so a missing
    // compose table is logged once, and characters behind dead keys are simply not mapped.
    static xkb_compose_table* table = [] {
        xkb_context* context = NewContext();
        xkb_compose_table* t = nullptr;
        if (context) {
            // A fixed UTF-8 locale, so the compositions don't depend on the locale this process
            // runs under.
            t = xkb_compose_table_new_from_locale(context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
            xkb_context_unref(context);
        }
        if (!t)
            ZocLog::Keyboard().Warn("No compose data for en_US.UTF-8: characters behind dead keys "
                                    "cannot be typed");
        return t;
    }();
    return table;
}

// Owns one keymap reference and drops it at scope end; swapping the pointer moves ownership.
struct KeymapRef {
    xkb_keymap* keymap = nullptr;
    ~KeymapRef() { xkb_keymap_unref(keymap); }
};

// Layouts and variants are comma-separated lists in matching order; rules and model are fixed and
// no options apply, so the result depends on the names alone.
xkb_keymap* Compile(xkb_context* context, const std::string& layouts, const std::string& variants) {
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layouts.c_str();
    names.variant = variants.c_str();
    names.options = "";
    return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

// The keysym at the first shift level of `group` for a HID usage. Usages without an evdev code,
// and keys with none or several keysyms at that level, give NoSymbol.
xkb_keysym_t LevelOneSym(xkb_keymap* keymap, uint8_t usage, xkb_layout_index_t group) {
    const uint16_t code = ZoHidUsage::ToEvdev(usage);
    if (code == 0)
        return XKB_KEY_NoSymbol;
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, code + ZoHidUsage::kXkbOffset, group, 0, &syms);
    return n == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

// Whether the layout's own letters are Latin: the A key types a Latin letter.
bool LatinLetters(xkb_keymap* keymap) {
    // Usage 0x04 is the HID A key; a Latin letter in either case counts.
    const xkb_keysym_t sym = LevelOneSym(keymap, 0x04, 0);
    return (sym >= XKB_KEY_a && sym <= XKB_KEY_z) || (sym >= XKB_KEY_A && sym <= XKB_KEY_Z);
}
} // namespace

// Fills a map from a compiled keymap.
struct ZocHidKeyMapBuilder {
    ZocHidKeyMap& map;
    xkb_keymap* keymap;

    // A way to reach a shift level: the keys pressed first.
    struct Combo {
        std::vector<uint8_t> keys;
        uint8_t modifiers = 0;
        uint8_t held = 0;
        bool high = false; // Level 3 or 5: AltGr and beyond
    };

    // Finds the key that types `sym` unshifted: `preferred` first, then the walked keys in their
    // order, then modifier usages 0xE0 to 0xE7; 0 when the keymap has none.
    uint8_t FindKey(xkb_keysym_t sym, uint8_t preferred) {
        if (LevelOneSym(keymap, preferred, 0) == sym)
            return preferred;
        for (const auto& keys : {MainKeys(), ExtraKeys(), KeypadKeys()})
            for (uint8_t usage : keys)
                if (LevelOneSym(keymap, usage, 0) == sym)
                    return usage;
        for (int usage = 0xE0; usage <= 0xE7; ++usage)
            if (LevelOneSym(keymap, uint8_t(usage), 0) == sym)
                return uint8_t(usage);
        return 0;
    }

    // One combination per subset of Shift, Level 3 and Level 5 whose keys exist, so 8 at most.
    // Modifier usages become bits of the HID modifier byte (usage minus 0xE0). A non-modifier
    // shift key goes in held, and a subset that needs two such keys is left out.
    std::vector<Combo> Combos() {
        const uint8_t shift = FindKey(XKB_KEY_Shift_L, 0xE1);
        const uint8_t level3 = FindKey(XKB_KEY_ISO_Level3_Shift, 0xE6);
        const uint8_t level5 = FindKey(XKB_KEY_ISO_Level5_Shift, 0xE6);
        std::vector<Combo> combos;
        for (int bits = 0; bits < 8; ++bits) {
            Combo combo;
            bool usable = true;
            const uint8_t sources[3] = {shift, level3, level5};
            for (int i = 0; i < 3; ++i) {
                if ((bits & (1 << i)) == 0)
                    continue;
                const uint8_t key = sources[i];
                if (key == 0) {
                    usable = false;
                    break;
                }
                combo.keys.push_back(key);
                combo.high = combo.high || i > 0;
                if (key >= 0xE0)
                    combo.modifiers |= uint8_t(1u << (key - 0xE0));
                else if (combo.held == 0)
                    combo.held = key;
                else
                    usable = false; // two plain keys held: not offered
            }
            if (usable)
                combos.push_back(combo);
        }
        // Fewer keys held first: plain, Shift, AltGr, Shift+AltGr, Level 5 ...
        std::stable_sort(combos.begin(), combos.end(),
                         [](const Combo& a, const Combo& b) { return a.keys.size() < b.keys.size(); });
        // After the stable sort the order is: plain; Shift, Level 3, Level 5; then Shift+Level 3,
        // Shift+Level 5, Level 3+Level 5; all three last.
        return combos;
    }

    static Key Single(const Stroke& stroke) {
        Key key;
        key.strokes[0] = stroke;
        key.count = 1;
        return key;
    }

    bool Has(char32_t c) const { return map.Find(c) != nullptr; }

    // ASCII goes to the fixed array and the rest to the hash map. Callers check Has first, so the
    // first key found for a character stays.
    void Put(char32_t c, const Key& key) {
        if (c < 0x80)
            map.mAscii[c] = key;
        else
            map.mOthers.emplace(c, key);
    }

    // Walks every key of `group` at every reachable level. `deadKeys` and
    // `bases` (keysym and stroke, in the order found) feed the compose pass;
    // `characters` collects what the group types, for the second group.
    void Walk(xkb_layout_index_t group, std::vector<std::pair<xkb_keysym_t, Stroke>>* deadKeys,
              std::vector<std::pair<xkb_keysym_t, Stroke>>* bases, std::unordered_set<char32_t>* characters) {
        const std::vector<Combo> combos = Combos();
        // Keysyms already recorded as dead keys or bases, shared by all levels of this walk, so
        // each keeps its first and simplest stroke.
        std::unordered_set<xkb_keysym_t> seen;
        // Plain and Shift on the main block, then on the extra keys, then
        // AltGr and beyond likewise, the keypad last: the usual key for a
        // character wins over another that only this keymap offers.
        for (bool high : {false, true})
            for (const auto& order : {MainKeys(), ExtraKeys()})
                for (const Combo& combo : combos)
                    if (combo.high == high)
                        WalkLevel(group, combo, order, deadKeys, bases, characters, seen);
        // The keypad comes after every level of the other keys, so a digit or operator is typed
        // from the main block whenever it can be.
        for (const Combo& combo : combos)
            WalkLevel(group, combo, KeypadKeys(), deadKeys, bases, characters, seen);
    }

    void WalkLevel(xkb_layout_index_t group, const Combo& combo, const std::vector<uint8_t>& order,
                   std::vector<std::pair<xkb_keysym_t, Stroke>>* deadKeys,
                   std::vector<std::pair<xkb_keysym_t, Stroke>>* bases,
                   std::unordered_set<char32_t>* characters, std::unordered_set<xkb_keysym_t>& seen) {
        // A fresh state per combination: nothing latched or locked, the group set, and the
        // combination's keys pressed, so xkb works out the level itself.
        xkb_state* state = xkb_state_new(keymap);
        if (!state)
            return;
        xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
        for (uint8_t key : combo.keys)
            xkb_state_update_key(state, ZoHidUsage::ToEvdev(key) + ZoHidUsage::kXkbOffset, XKB_KEY_DOWN);
        for (uint8_t usage : order) {
            // The keys held for the level are not walked themselves.
            if (std::find(combo.keys.begin(), combo.keys.end(), usage) != combo.keys.end())
                continue;
            const xkb_keycode_t code = ZoHidUsage::ToEvdev(usage) + ZoHidUsage::kXkbOffset;
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
            if (sym == XKB_KEY_NoSymbol)
                continue;
            const Stroke stroke{usage, combo.modifiers, combo.held};
            // Dead keys type nothing alone; only the first stroke for each is kept, for the
            // compose pass.
            if (IsDeadKeysym(sym)) {
                if (deadKeys && seen.insert(sym).second)
                    deadKeys->emplace_back(sym, stroke);
                continue;
            }
            const char32_t c = xkb_state_key_get_utf32(state, code);
            if (!Printable(c))
                continue;
            // Second-group pass: only the character set is collected; the map and the compose
            // lists stay untouched.
            if (characters) {
                characters->insert(c);
                continue;
            }
            // A character already typed by an earlier key keeps that key; its keysym is still
            // recorded as a base, once.
            if (bases && seen.insert(sym).second)
                bases->emplace_back(sym, stroke);
            if (!Has(c))
                Put(c, Single(stroke));
        }
        xkb_state_unref(state);
    }

    // Characters behind a dead key: the dead key, then a base key (another
    // dead key included: "^" is the circumflex key twice, or it and Space).
    void Compose(const std::vector<std::pair<xkb_keysym_t, Stroke>>& deadKeys,
                 const std::vector<std::pair<xkb_keysym_t, Stroke>>& bases) {
        // Each dead key is paired with every base and then with every dead key, itself included,
        // in the order found. The first pair that composes a character not yet mapped gives it its
        // two strokes.
        xkb_compose_table* table = ComposeTable();
        if (!table || deadKeys.empty())
            return;
        xkb_compose_state* compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        if (!compose)
            return;
        for (const auto& dead : deadKeys) {
            const xkb_keysym_t deadSym = dead.first;
            const Stroke deadStroke = dead.second;
            auto tryBase = [&](xkb_keysym_t baseSym, const Stroke& baseStroke) {
                xkb_compose_state_reset(compose);
                xkb_compose_state_feed(compose, deadSym);
                xkb_compose_state_feed(compose, baseSym);
                if (xkb_compose_state_get_status(compose) != XKB_COMPOSE_COMPOSED)
                    return;
                char utf8[16];
                const int n = xkb_compose_state_get_utf8(compose, utf8, sizeof utf8);
                // Empty results, and results that don't fit the 16-byte buffer, are skipped.
                if (n <= 0 || size_t(n) >= sizeof utf8)
                    return;
                char32_t c = 0;
                // A decode that doesn't consume all n bytes means more than one character or an
                // invalid one; neither is mapped.
                if (ZocHidKeyMap::DecodeUtf8(utf8, size_t(n), c) != size_t(n) || !Printable(c) || Has(c))
                    return;
                Key key;
                key.strokes = {deadStroke, baseStroke};
                key.count = 2;
                Put(c, key);
            };
            for (const auto& [baseSym, baseStroke] : bases)
                tryBase(baseSym, baseStroke);
            for (const auto& [otherSym, otherStroke] : deadKeys)
                tryBase(otherSym, otherStroke);
        }
        xkb_compose_state_unref(compose);
    }
};

// On failure, returns null and sets *error, when given, to the reason.
std::shared_ptr<const ZocHidKeyMap> ZocHidKeyMap::Create(const std::string& layout, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return std::shared_ptr<const ZocHidKeyMap>();
    };
    if (!ZocUtils::Os::IsValidKeyboardLayoutName(layout))
        return fail("malformed keyboard layout name");
    // A name such as de(nodeadkeys) splits into de and nodeadkeys; the length taken leaves out the
    // last character, the closing parenthesis.
    const size_t open = layout.find('(');
    const std::string base = layout.substr(0, open);
    const std::string variant =
        open == std::string::npos ? "" : layout.substr(open + 1, layout.size() - open - 2);
    xkb_context* context = NewContext();
    if (!context)
        return fail("no keymap compiler");
    KeymapRef keymap{Compile(context, base, variant)};
    if (!keymap.keymap) {
        xkb_context_unref(context);
        return fail("the keyboard data has no layout " + layout);
    }
    auto map = std::make_shared<ZocHidKeyMap>();
    map->mLayout = layout;
    // For a non-Latin layout, a keymap with us as group 0 and this layout as group 1 is compiled.
    // It replaces the first only when both groups came out; the swap hands the old keymap to pair
    // for release.
    if (!LatinLetters(keymap.keymap)) {
        // The target types Latin text with a us group and switches to its
        // own letters, as desktops set non-Latin layouts up.
        KeymapRef pair{Compile(context, "us," + base, "," + variant)};
        if (pair.keymap && xkb_keymap_num_layouts(pair.keymap) == 2) {
            map->mSecondGroupLayout = layout;
            std::swap(keymap.keymap, pair.keymap);
        }
    }
    xkb_context_unref(context);

    // The lock covers the whole build, so builds also run one at a time.
    static std::mutex composeMutex; // compose states share the one table
    std::lock_guard lock(composeMutex);
    ZocHidKeyMapBuilder builder{*map, keymap.keymap};
    std::vector<std::pair<xkb_keysym_t, Stroke>> deadKeys, bases;
    // Group 0 fills the map; for a paired layout that is the us group, so Latin text is typed
    // there.
    builder.Walk(0, &deadKeys, &bases, nullptr);
    builder.Compose(deadKeys, bases);
    // Newline and Tab are set after the walk, replacing whatever it found for them, whatever the
    // layout.
    map->mAscii['\n'] = ZocHidKeyMapBuilder::Single({kEnter, 0, 0});
    map->mAscii['\t'] = ZocHidKeyMapBuilder::Single({kTab, 0, 0});
    // Characters that only the layout's own group types are recorded in mSecondGroup; no strokes
    // are stored for them.
    if (!map->mSecondGroupLayout.empty()) {
        std::unordered_set<char32_t> second;
        builder.Walk(1, nullptr, nullptr, &second);
        for (char32_t c : second)
            if (!map->Find(c))
                map->mSecondGroup.insert(c);
    }
    return map;
}

// Holds at most 8 maps in insertion order; a hit doesn't move an entry, so the oldest one built is
// evicted first. A failed build is cached as null too, so an unknown name isn't recompiled on each
// call. The lock is held while building, so concurrent first requests compile once.
std::shared_ptr<const ZocHidKeyMap> ZocHidKeyMap::Get(const std::string& layout) {
    static std::mutex mutex;
    static std::vector<std::pair<std::string, std::shared_ptr<const ZocHidKeyMap>>> cache;
    std::lock_guard lock(mutex);
    for (const auto& [name, map] : cache)
        if (name == layout)
            return map;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto map = Create(layout, &error);
    if (map)
        ZocLog::Keyboard().Info(
            "Keyboard layout %s mapped: %zu characters in %.1f ms", layout.c_str(),
            map->GetCharacters().size(),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    else
        ZocLog::Keyboard().Error("Keyboard layout %s: %s", layout.c_str(), error.c_str());
    if (cache.size() >= 8)
        cache.erase(cache.begin());
    cache.emplace_back(layout, map);
    return map;
}

// A layout named in the settings is returned as it stands. Otherwise the host's layout name is
// used, and us replaces a name that fails validation.
std::string ZocHidKeyMap::LayoutInForce() {
    const std::string& chosen = ZocSettings::Instance().hidCapture.targetKeyboardLayout;
    if (!chosen.empty())
        return chosen;
    // This computer's layout, asked again at most once a second (the
    // settings window shows it every frame).
    static std::mutex mutex;
    static std::string host;
    static std::chrono::steady_clock::time_point asked;
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (host.empty() || now - asked > std::chrono::seconds(1)) {
        host = ZocUtils::Os::GetKeyboardLayoutName();
        asked = now;
        if (!ZocUtils::Os::IsValidKeyboardLayoutName(host))
            host = "us";
    }
    return host;
}

// Returns null with a refusal text only when the settings name a layout that can't be built. The
// host's layout falls back to us, which can itself be null, and then no refusal is set.
std::shared_ptr<const ZocHidKeyMap> ZocHidKeyMap::GetInForce(std::string& refusal) {
    const std::string layout = LayoutInForce();
    if (auto map = Get(layout))
        return map;
    if (!ZocSettings::Instance().hidCapture.targetKeyboardLayout.empty()) {
        refusal = "The target's keyboard layout " + layout +
                  " is not in this computer's keyboard data: nothing was typed. Choose another one in "
                  "Settings, Keyboard.";
        return nullptr;
    }
    return Get("us");
}

// A count of 0 marks an unmapped ASCII slot.
const ZocHidKeyMap::Key* ZocHidKeyMap::Find(char32_t c) const {
    if (c < 0x80)
        return mAscii[c].count != 0 ? &mAscii[c] : nullptr;
    const auto found = mOthers.find(c);
    return found == mOthers.end() ? nullptr : &found->second;
}

// Each stroke becomes a report with `held` (when set) and the modifiers, then one that adds the
// usage, then an all-zero release. Example: a stroke with modifiers 0x40 and no held key gives two
// reports, and a dead key followed by a base gives four to six.
void ZocHidKeyMap::AppendKeystrokes(const Key& key, std::vector<ZoMsg::Body::Keyboard>& reports) {
    for (uint8_t i = 0; i < key.count; ++i) {
        const Stroke& stroke = key.strokes[i];
        ZoMsg::Body::Keyboard press{};
        press.modifiers = stroke.modifiers;
        int n = 0;
        if (stroke.held != 0) {
            press.keys[n++] = stroke.held;
            reports.push_back(press);
        }
        press.keys[n] = stroke.usage;
        reports.push_back(press);
        reports.push_back(ZoMsg::Body::Keyboard{});
    }
}

std::vector<char32_t> ZocHidKeyMap::GetCharacters() const {
    std::vector<char32_t> characters;
    // Starts at 0x20, so the mapped Newline and Tab are not listed.
    for (char32_t c = 0x20; c < 0x80; ++c)
        if (mAscii[c].count != 0)
            characters.push_back(c);
    for (const auto& [c, key] : mOthers)
        characters.push_back(c);
    std::sort(characters.begin(), characters.end());
    return characters;
}

// Continuation bytes and invalid lead bytes count as a single byte.
size_t ZocHidKeyMap::Utf8SequenceLength(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Returns the bytes consumed and sets c to the character, or to U+FFFD when the bytes aren't a
// valid character. text must hold at least one byte. A cut sequence consumes the rest of the text,
// and a missing continuation byte stops before that byte. Overlong forms, surrogates and values
// past 0x10FFFF consume the whole sequence. Example: for C3 A9 the lead gives 0x03, then (0x03 <<
// 6) | 0x29 = 0xE9, two bytes.
size_t ZocHidKeyMap::DecodeUtf8(const char* text, size_t length, char32_t& c) {
    const uint8_t lead = uint8_t(text[0]);
    c = 0xFFFD;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    const size_t n = Utf8SequenceLength(lead);
    if (n == 1)
        return 1;
    if (n > length)
        return length;
    char32_t value = lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const uint8_t b = uint8_t(text[i]);
        if ((b & 0xC0) != 0x80)
            return i; // the next character starts here
        value = (value << 6) | (b & 0x3F);
    }
    // The smallest value each length may encode; anything below is an overlong form. Example: C0
    // 80 decodes to 0, below 0x80, so c stays U+FFFD.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value >= kMin[n] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
        c = value;
    return n;
}

// Example: U+20AC gives E2 82 AC, since 0x20AC >> 12 = 2, (0x20AC >> 6) & 0x3F = 2 and 0x20AC &
// 0x3F = 0x2C.
std::string ZocHidKeyMap::EncodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}
