#pragma once
#include "device/protocol/ZoMsg.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Characters to keyboard usages on the target's keyboard layout, any XKB
// layout ("de", "de(nodeadkeys)", "ch(fr)", "us(dvorak)"). Built at run time
// from the keymap libxkbcommon compiles out of the installed keyboard data:
// every key of the first group at every shift level (Shift, AltGr/Level 3,
// Level 5) gives the character it types; a character only a dead key reaches
// is the dead key followed by a base key, as the compose data pairs them.
// A character the layout cannot type has no key: callers skip it and say so,
// never typing something else in its place.
//
// Layouts whose letters are not Latin (ru, gr, ua, ...) sit beside a Latin
// layout on a real target, which switches between them: the map types the
// first (us) group and knows the native letters as "second group" ones.
//
// A built map is immutable (any thread); Get keeps the last few layouts.
// The layout name comes from the settings file: only names of the shape
// `layout` or `layout(variant)` reach the keymap compiler.
class ZocHidKeyMap {
public:
    static constexpr uint8_t kShift = 0x02;
    static constexpr uint8_t kAltGr = 0x40;
    static constexpr uint8_t kSpace = 0x2C;
    static constexpr uint8_t kEnter = 0x28;
    static constexpr uint8_t kTab = 0x2B;

    // One key press: the key, the modifier bits held with it and, when a
    // shift level needs a key no modifier bit gives (a Level 5 key), that key
    // pressed first and held with it.
    struct Stroke {
        uint8_t usage = 0;
        uint8_t modifiers = 0;
        uint8_t held = 0;
        bool operator==(const Stroke&) const = default;
    };
    // What types one character: one stroke, or a dead key and its base key.
    struct Key {
        std::array<Stroke, 2> strokes{};
        uint8_t count = 0;
        bool IsDead() const { return count == 2; }
    };

    // Builds the map of `layout`; null (with `error` set) when the name is
    // malformed or the keyboard data does not know it.
    static std::shared_ptr<const ZocHidKeyMap> Create(const std::string& layout,
                                                      std::string* error = nullptr);
    // The map of `layout`, built on first use and kept; null when it cannot
    // be built (logged once). Any thread.
    static std::shared_ptr<const ZocHidKeyMap> Get(const std::string& layout);
    // The layout the target is taken to use: hidCapture.targetKeyboardLayout,
    // or this computer's layout when that is empty ("us" when unknown).
    static std::string LayoutInForce();
    // The map of the layout in force. This computer's layout without a
    // keymap is typed with US keys; a chosen layout without one is not typed
    // at all: null, with the operator's notice in `refusal`.
    static std::shared_ptr<const ZocHidKeyMap> GetInForce(std::string& refusal);

    // The key for `c`; null when the layout has none ('\n' is Enter, '\t' Tab).
    const Key* Find(char32_t c) const;
    // Whether `c` is one of a non-Latin layout's own characters, which only
    // the target's own layout switch reaches.
    bool InSecondGroup(char32_t c) const { return mSecondGroup.count(c) != 0; }
    const std::string& GetLayout() const { return mLayout; }
    // The non-Latin layout beside the first group ("ru"); empty otherwise.
    const std::string& GetSecondGroupLayout() const { return mSecondGroupLayout; }
    // One keystroke per stroke of `key` (a press and an all-zero release; a
    // Level 5 key goes down in a report of its own first), appended to `reports`.
    static void AppendKeystrokes(const Key& key, std::vector<ZoMsg::Body::Keyboard>& reports);

    // Every printable character the map types, ascending.
    std::vector<char32_t> GetCharacters() const;

    // Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray
    // continuation byte or an invalid lead, so that text always advances).
    static size_t Utf8SequenceLength(uint8_t lead);
    // The character at `text` (U+FFFD when malformed); the bytes it takes,
    // at least 1 and at most `length` (which must be > 0).
    static size_t DecodeUtf8(const char* text, size_t length, char32_t& c);
    static std::string EncodeUtf8(char32_t c);

private:
    friend struct ZocHidKeyMapBuilder;
    std::string mLayout;
    std::string mSecondGroupLayout;
    std::array<Key, 128> mAscii{};
    std::unordered_map<char32_t, Key> mOthers;
    std::unordered_set<char32_t> mSecondGroup;
};
