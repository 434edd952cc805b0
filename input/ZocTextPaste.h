#pragma once
#include "app/ZocUtils.h"
#include "device/protocol/ZoMsg.h"

#include <cstddef>
#include <string>
#include <vector>

class ZocHidKeyMap;

// Clipboard text to the target: which way it goes (the Tovi types it from
// one PasteText message, or we type it as keyboard reports with this
// machine's layout, or the target's when the settings name it), how long it
// may be, and the reports of host typing.
// Pure functions, any thread; the clipboard itself is read on the main
// thread by ZocHidCapture::OnClipboardPaste.
//
// The text is untrusted (fuzz: tests/fuzz/typed_text).
class ZocTextPaste {
public:
    using Layout = ZocUtils::Os::KeyboardLayout;
    static constexpr size_t kMaxBytes = 1000;

    // True when the Tovi types the text (PasteText), false for host typing,
    // by hidCapture.textPasteMode. An unknown mode logs a warning and acts as Auto.
    static bool UseDeviceTyping(int mode, Layout layout);

    // The class of a layout name for the mode table: US only for the plain
    // "us" layout (the keys the Tovi types with), Unknown when `mapped` is
    // false (no keymap could be built for it).
    static Layout LayoutClass(const std::string& name, bool mapped);

    // What could not be typed: how many characters, how many of them are a
    // non-Latin layout's own letters, and the distinct ones (UTF-8, at most 20).
    struct Skipped {
        size_t count = 0;
        size_t secondGroup = 0;
        std::string characters;
    };
    // The operator's notice for `skipped` characters of a paste on `layout`.
    static std::string SkippedNotice(const Skipped& skipped, const ZocHidKeyMap& map);

    // The length to paste: at most kMaxBytes, shortened to end on a UTF-8
    // character boundary so that no character is cut in two.
    static size_t CutLength(const char* text, size_t length, size_t maxBytes = kMaxBytes);

    // Host typing: the keyboard reports that type `length` bytes of `text`
    // (up to a 0 byte) on `map`'s layout. Starts with an all-zero report; keys
    // with equal modifiers are pressed together, each group released by an
    // all-zero report, and the last report is always all-zero. A dead key
    // (and a key held for Level 5) is pressed alone. Characters without a
    // key are skipped and counted in `skipped`.
    static std::vector<ZoMsg::Body::Keyboard> BuildReports(const ZocHidKeyMap& map, const char* text,
                                                           size_t length, Skipped* skipped = nullptr);
};
