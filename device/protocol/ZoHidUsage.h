#pragma once
#include <cstdint>

// Keyboard usages of the Keyboard message (HID usage page 7) and the Linux
// input layer's key codes (evdev) a target's USB keyboard driver turns them
// into; an XKB keymap numbers the same key evdev + 8. Both the program (which
// keys type a character on the target's layout) and the simulated target
// (which character a key types) read keys through this one table. Pure, any
// thread.
class ZoHidUsage {
public:
    static constexpr int kXkbOffset = 8; // XKB keycode = evdev code + 8

    // The evdev code of `usage`; 0 where a target's driver reports no key.
    static uint16_t ToEvdev(uint8_t usage);
    // The usage that reports evdev code `code`; 0 when none does. Where two
    // usages report one code (0x31 and 0x32 are both KEY_BACKSLASH) the lower
    // usage is given.
    static uint8_t FromEvdev(uint16_t code);
};
