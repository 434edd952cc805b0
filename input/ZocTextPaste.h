#pragma once
#include "app/ZocUtils.h"
#include "device/protocol/ZoMsg.h"

#include <cstddef>
#include <vector>

// Clipboard text to the target: which way it goes (the Tovi types it from
// one PasteText message, or we type it as keyboard reports with this
// machine's layout), how long it may be, and the reports of host typing.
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

    // The length to paste: at most kMaxBytes, shortened to end on a UTF-8
    // character boundary so that no character is cut in two.
    static size_t CutLength(const char* text, size_t length, size_t maxBytes = kMaxBytes);

    // Host typing: the keyboard reports that type `length` bytes of `text`
    // (up to a 0 byte). Starts with an all-zero report; keys with equal
    // modifiers are pressed together, each group released by an all-zero
    // report, and the last report is always all-zero. `skipped` counts the
    // characters without a key on the layout.
    static std::vector<ZoMsg::Body::Keyboard> BuildReports(Layout layout, const char* text, size_t length,
                                                           size_t* skipped = nullptr);
};
