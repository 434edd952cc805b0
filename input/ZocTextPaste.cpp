/*
 * Decides how clipboard text reaches the target and, for host typing, turns it into keyboard
 * reports. UseDeviceTyping combines the paste mode with the layout class from LayoutClass.
 * CutLength bounds the text on a UTF-8 boundary. BuildReports turns the text into press and
 * release reports and collects the characters the keymap lacks, and SkippedNotice words those for
 * the operator. No function keeps state between calls.
 */
#include "input/ZocTextPaste.h"

#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "input/ZocHidKeyMap.h"

#include <algorithm>

bool ZocTextPaste::UseDeviceTyping(int mode, Layout layout) {
    using Mode = ZocSettings::HidCapture::TextPasteMode;
    switch (mode) {
    // Auto leaves the switch and falls to the US-only rule at the end.
    case Mode::Auto:
        break;
    case Mode::DeviceForUnknownLayout:
        // Besides US, a layout with no keymap is also typed by the device.
        return layout == ZocUtils::Os::US || layout == ZocUtils::Os::Unknown;
    case Mode::DeviceAlways:
        return true;
    default:
        ZocLog::Keyboard().Warn("Unknown text paste mode: %d", mode);
        break;
    }
    return layout == ZocUtils::Os::US;
}

ZocTextPaste::Layout ZocTextPaste::LayoutClass(const std::string& name, bool mapped) {
    if (!mapped)
        return ZocUtils::Os::Unknown;
    if (name == "us")
        return ZocUtils::Os::US;
    // A variant such as "de(nodeadkeys)" is classed by the part before the parenthesis; with no
    // '(' find gives npos and the whole name is kept.
    const std::string base = name.substr(0, name.find('('));
    if (base == "gb")
        return ZocUtils::Os::British;
    if (base == "de")
        return ZocUtils::Os::German;
    if (base == "fr")
        return ZocUtils::Os::French;
    return ZocUtils::Os::Other;
}

std::string ZocTextPaste::SkippedNotice(const Skipped& skipped, const ZocHidKeyMap& map) {
    std::string text = std::to_string(skipped.count) + (skipped.count == 1 ? " character" : " characters") +
                       " not typed: the target's keyboard layout " + map.GetLayout() + " has no key for " +
                       (skipped.count == 1 ? "it" : "them") + " (" + skipped.characters + ").";
    if (skipped.secondGroup > 0)
        text += " " + std::to_string(skipped.secondGroup) + " of them are " + map.GetSecondGroupLayout() +
                " letters: switch the target's own keyboard layout to " + map.GetSecondGroupLayout() +
                " and type them there.";
    return text;
}

size_t ZocTextPaste::CutLength(const char* text, size_t length, size_t maxBytes) {
    if (length <= maxBytes)
        return length;
    // Reading text[maxBytes] stays in range because length exceeds maxBytes here. Example:
    // maxBytes 1000 with byte 1000 a continuation byte and byte 999 a lead byte gives 999,
    // dropping that character whole.
    size_t cut = maxBytes;
    // Back over continuation bytes (10xxxxxx) to the start of the character
    // that would be cut.
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

std::vector<ZoMsg::Body::Keyboard> ZocTextPaste::BuildReports(const ZocHidKeyMap& map, const char* text,
                                                              size_t length, Skipped* skipped) {
    std::vector<ZoMsg::Body::Keyboard> reports;
    reports.reserve(2 * length + 2);
    ZoMsg::Body::Keyboard r{};
    int n = 0;
    Skipped missing;
    // The leading all-zero report releases anything still held before typing starts.
    reports.push_back(r);
    // Sends the pending chord, then an all-zero release, and empties the chord.
    auto flush = [&] {
        reports.push_back(r);
        r = {};
        reports.push_back(r);
        n = 0;
    };
    // Example: "ab" with no modifiers gives a zero report, one report holding both usages, and a
    // zero report.
    while (length > 0 && *text != 0) {
        char32_t c = 0;
        const size_t bytes = ZocHidKeyMap::DecodeUtf8(text, length, c);
        text += bytes;
        length -= bytes;
        if (c == '\r') {
            // CR LF is one line end; a lone CR is Enter.
            if (length > 0 && *text == '\n')
                continue;
            c = '\n';
        }
        const ZocHidKeyMap::Key* key = map.Find(c);
        if (!key) {
            ++missing.count;
            missing.secondGroup += map.InSecondGroup(c) ? 1 : 0;
            // In the notice, control characters, DEL and U+FFFD itself are shown as the
            // replacement character.
            const std::string utf8 = c < 0x20 || c == 0x7F || c == 0xFFFD ? std::string("\xEF\xBF\xBD")
                                                                          : ZocHidKeyMap::EncodeUtf8(c);
            // Each distinct character is listed once, and nothing more is added once the list
            // reaches 80 bytes, while count keeps growing.
            if (missing.characters.find(utf8) == std::string::npos && missing.characters.size() < 80) {
                if (!missing.characters.empty())
                    missing.characters += ' ';
                missing.characters += utf8;
            }
            continue;
        }
        // The following character is only peeked, not consumed, so that repeatsNext can see a
        // doubled character.
        char32_t next = 0;
        if (length > 0 && *text != 0)
            ZocHidKeyMap::DecodeUtf8(text, length, next);
        for (uint8_t i = 0; i < key->count; ++i) {
            const ZocHidKeyMap::Stroke& stroke = key->strokes[i];
            const bool dead = key->IsDead() && i == 0;
            const bool alone = dead || stroke.held != 0;
            const bool repeatsNext = i + 1 == key->count && next == c;
            bool inReport = false;
            for (int k = 0; k < n; ++k)
                inReport = inReport || r.keys[k] == stroke.usage;
            // The pending chord goes out first when this stroke must be alone, ends a character
            // that repeats next, needs other modifiers, would be a seventh key, or is already
            // down.
            if (n > 0 && (alone || repeatsNext || stroke.modifiers != r.modifiers || n == 6 || inReport))
                flush();
            r.modifiers = stroke.modifiers;
            if (stroke.held != 0) {
                // The key that shifts to the level goes down first.
                r.keys[n++] = stroke.held;
                // The held key is sent down in a report of its own before the usage joins it.
                reports.push_back(r);
            }
            r.keys[n++] = stroke.usage;
            if (alone)
                flush();
        }
    }
    if (n > 0)
        flush(); // otherwise the last report is already the all-zero one
    if (skipped)
        *skipped = missing;
    return reports;
}
