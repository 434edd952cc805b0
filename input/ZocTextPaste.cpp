#include "input/ZocTextPaste.h"

#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "input/ZocHidKeyMap.h"

#include <algorithm>

bool ZocTextPaste::UseDeviceTyping(int mode, Layout layout) {
    using Mode = ZocSettings::HidCapture::TextPasteMode;
    switch (mode) {
    case Mode::Auto:
        break;
    case Mode::DeviceForUnknownLayout:
        return layout == ZocUtils::Os::US || layout == ZocUtils::Os::Unknown;
    case Mode::DeviceAlways:
        return true;
    default:
        ZocLog::Keyboard().Warn("Unknown text paste mode: %d", mode);
        break;
    }
    return layout == ZocUtils::Os::US;
}

size_t ZocTextPaste::CutLength(const char* text, size_t length, size_t maxBytes) {
    if (length <= maxBytes)
        return length;
    size_t cut = maxBytes;
    // Back over continuation bytes (10xxxxxx) to the start of the character
    // that would be cut.
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::vector<ZoMsg::Body::Keyboard> ZocTextPaste::BuildReports(Layout layout, const char* text, size_t length,
                                                              size_t* skipped) {
    std::vector<ZoMsg::Body::Keyboard> reports;
    ZoMsg::Body::Keyboard r{};
    int n = 0;
    size_t unknown = 0;
    reports.push_back(r);
    auto flush = [&] {
        reports.push_back(r);
        r = {};
        reports.push_back(r);
        n = 0;
    };
    auto add = [&](uint8_t usage, uint8_t modifiers) {
        r.keys[n++] = usage;
        r.modifiers = modifiers;
    };
    while (length > 0 && *text != 0) {
        const char first = *text;
        uint8_t usage = 0, modifiers = 0;
        bool dead = false;
        const uint8_t c = uint8_t(first);
        if (c >= 0x80) {
            if (!ZocHidKeyMap::GetUtf8HidUsageId(layout, text, length, usage, modifiers)) {
                // Not on this layout: the whole character is skipped.
                const size_t bytes = std::min(ZocHidKeyMap::Utf8SequenceLength(c), length);
                ++unknown;
                text += bytes;
                length -= bytes;
                continue;
            }
        } else if (c == '\r') {
            // CR LF is one line end; a lone CR is Enter.
            ++text;
            --length;
            if (length > 0 && *text == '\n')
                continue;
            usage = ZocHidKeyMap::kEnter;
        } else {
            const ZocHidKeyMap::Key key = ZocHidKeyMap::AsciiKey(layout, c);
            ++text;
            --length;
            if (key.usage == 0) {
                ++unknown;
                continue;
            }
            usage = key.usage;
            modifiers = key.modifiers;
            dead = key.dead;
        }
        const bool repeatsNext = length > 0 && *text == first;
        bool inReport = false;
        for (int i = 0; i < n; ++i)
            inReport = inReport || r.keys[i] == usage;
        if (n > 0 && (dead || repeatsNext || modifiers != r.modifiers || n == 6 || inReport))
            flush();
        add(usage, modifiers);
        if (dead) {
            // A dead key waits for the next key; a space makes it type itself.
            flush();
            add(ZocHidKeyMap::kSpace, 0);
            flush();
        }
    }
    if (n > 0)
        flush(); // otherwise the last report is already the all-zero one
    if (skipped)
        *skipped = unknown;
    return reports;
}
