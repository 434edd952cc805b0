#pragma once
#include "device/protocol/ZoMsg.h"
#include "input/ZocTextPaste.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The five keyboard macros of the settings: typed on the target one
// keystroke per character (a dead key and its base key for a character
// behind a dead key) with the target's keyboard layout (ZocHidKeyMap).
// "\xMM\xUU" (x or X, two hex digits each) types key usage UU with
// modifier byte MM; "\x02\x04" is Shift+A. Newline types Enter and tab Tab;
// other characters without a key are skipped with a warning and a notice.
//
// Macro text comes from the settings file: untrusted (fuzz: tests/fuzz/typed_text).
class ZocMacroUtils {
public:
    static constexpr int kMacroCount = 5;

    // Modifier byte and usage per character from space (0x20) to DEL (0x7F),
    // US layout (typing when no keymap can be built). DEL has no key (0, 0).
    static const uint8_t HidLookupTable[96][2];

    // Whether macro `index` is empty (or the index is out of range).
    static bool IsEmpty(int index);
    // Types macro `index` on the target, then Enter when the settings ask
    // for it. Queued: returns at once (main thread).
    static void SendMacro(int index);
    // One ASCII character: newline is Enter, the rest through HidLookupTable.
    // False (usage and modifiers 0) when no key types it. Any thread.
    static bool GetScanCodeFromChar(char ch, uint8_t& usage, uint8_t& modifiers);

    // The reports a macro becomes on `map`'s layout (null: the US table): a
    // press and an all-zero release per keystroke. `skipped` gets the
    // characters without a key.
    static std::vector<ZoMsg::Body::Keyboard> BuildReports(const ZocHidKeyMap* map, std::string_view text,
                                                           bool appendEnter,
                                                           ZocTextPaste::Skipped* skipped = nullptr);
};
