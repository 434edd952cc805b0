#pragma once
#include "app/ZocUtils.h"

#include <cstddef>
#include <cstdint>

// Characters to keyboard usages for typing text on the target: per keyboard
// layout (US, British, German, French) the key and modifiers that produce
// each printable ASCII character, and the two-byte UTF-8 characters each
// layout has on its own keys. An unsupported layout is typed as US.
//
// Modifier bits: 0x02 Left Shift, 0x40 Right Alt (AltGr). Pure tables, any
// thread.
class ZocHidKeyMap {
public:
    using Layout = ZocUtils::Os::KeyboardLayout;

    static constexpr uint8_t kShift = 0x02;
    static constexpr uint8_t kAltGr = 0x40;
    static constexpr uint8_t kSpace = 0x2C;
    static constexpr uint8_t kEnter = 0x28;
    static constexpr uint8_t kTab = 0x2B;

    struct Key {
        uint8_t usage = 0; // 0: no key types the character
        uint8_t modifiers = 0;
        bool dead = false; // a dead key: a space after it types the character itself
    };

    // The layout's key for the ASCII byte `c` (printable, or '\n' / '\t');
    // usage 0 for anything else.
    static Key AsciiKey(Layout layout, uint8_t c);

    // Looks up the two UTF-8 bytes at `text` in the layout's own table; on
    // a hit advances `text` by 2 and reduces `length` by 2. Needs length >= 2.
    static bool GetUtf8HidUsageId(Layout layout, const char*& text, size_t& length, uint8_t& usage,
                                  uint8_t& modifiers);
    // One ASCII byte through the layout's table; on a hit advances by 1.
    static bool GetAsciiHidUsageId(Layout layout, const char*& text, size_t& length, uint8_t& usage,
                                   uint8_t& modifiers);

    // Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray
    // continuation byte or an invalid lead, so that text always advances).
    static size_t Utf8SequenceLength(uint8_t lead);
};
