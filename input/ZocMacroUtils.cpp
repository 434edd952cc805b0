/*
 * Turns macro text into HID keyboard reports and queues them for the target. BuildReports walks
 * the text and tries an \xMM\xUU escape first, then the keymap in force, or, when there is none,
 * the 96-entry US table read by GetScanCodeFromChar. Each keystroke becomes a press and an
 * all-zero release. SendMacro reads the macro from the settings, gets the keymap, builds the
 * reports and hands them to ZocKeySender with log tag 'M', then reports any skipped characters in
 * a notice.
 */
#include "input/ZocMacroUtils.h"

#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocKeySender.h"

#include <algorithm>
#include <string>

// clang-format off
const uint8_t ZocMacroUtils::HidLookupTable[96][2] = {
    {0x00, 0x2C}, {0x02, 0x1E}, {0x02, 0x34}, {0x02, 0x20}, {0x02, 0x21}, {0x02, 0x22}, {0x02, 0x24}, {0x00, 0x34}, // space ! " # $ % & '
    {0x02, 0x26}, {0x02, 0x27}, {0x02, 0x25}, {0x02, 0x2E}, {0x00, 0x36}, {0x00, 0x2D}, {0x00, 0x37}, {0x00, 0x38}, // ( ) * + , - . /
    {0x00, 0x27}, {0x00, 0x1E}, {0x00, 0x1F}, {0x00, 0x20}, {0x00, 0x21}, {0x00, 0x22}, {0x00, 0x23}, {0x00, 0x24}, // 0-7
    {0x00, 0x25}, {0x00, 0x26}, {0x02, 0x33}, {0x00, 0x33}, {0x02, 0x36}, {0x00, 0x2E}, {0x02, 0x37}, {0x02, 0x38}, // 8 9 : ; < = > ?
    {0x02, 0x1F}, {0x02, 0x04}, {0x02, 0x05}, {0x02, 0x06}, {0x02, 0x07}, {0x02, 0x08}, {0x02, 0x09}, {0x02, 0x0A}, // @ A-G
    {0x02, 0x0B}, {0x02, 0x0C}, {0x02, 0x0D}, {0x02, 0x0E}, {0x02, 0x0F}, {0x02, 0x10}, {0x02, 0x11}, {0x02, 0x12}, // H-O
    {0x02, 0x13}, {0x02, 0x14}, {0x02, 0x15}, {0x02, 0x16}, {0x02, 0x17}, {0x02, 0x18}, {0x02, 0x19}, {0x02, 0x1A}, // P-W
    {0x02, 0x1B}, {0x02, 0x1C}, {0x02, 0x1D}, {0x00, 0x2F}, {0x00, 0x31}, {0x00, 0x30}, {0x02, 0x23}, {0x02, 0x2D}, // X Y Z [ \ ] ^ _
    {0x00, 0x35}, {0x00, 0x04}, {0x00, 0x05}, {0x00, 0x06}, {0x00, 0x07}, {0x00, 0x08}, {0x00, 0x09}, {0x00, 0x0A}, // ` a-g
    {0x00, 0x0B}, {0x00, 0x0C}, {0x00, 0x0D}, {0x00, 0x0E}, {0x00, 0x0F}, {0x00, 0x10}, {0x00, 0x11}, {0x00, 0x12}, // h-o
    {0x00, 0x13}, {0x00, 0x14}, {0x00, 0x15}, {0x00, 0x16}, {0x00, 0x17}, {0x00, 0x18}, {0x00, 0x19}, {0x00, 0x1A}, // p-w
    {0x00, 0x1B}, {0x00, 0x1C}, {0x00, 0x1D}, {0x02, 0x2F}, {0x02, 0x31}, {0x02, 0x30}, {0x02, 0x35}, {0x00, 0x00}, // x y z { | } ~ DEL
};
// clang-format on

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "\xMM\xUU" at the start of `text`: modifier byte and usage.
bool ParseEscape(std::string_view text, uint8_t& modifiers, uint8_t& usage) {
    // Exactly eight characters are needed: a backslash, x or X and two hex digits, twice. A
    // shorter or broken escape is not one, and its characters are then typed one by one.
    if (text.size() < 8)
        return false;
    auto pair = [&](size_t at, uint8_t& value) {
        if (text[at] != '\\' || (text[at + 1] != 'x' && text[at + 1] != 'X'))
            return false;
        const int hi = HexDigit(text[at + 2]), lo = HexDigit(text[at + 3]);
        if (hi < 0 || lo < 0)
            return false;
        value = uint8_t(hi * 16 + lo);
        return true;
    };
    return pair(0, modifiers) && pair(4, usage);
}
} // namespace

bool ZocMacroUtils::IsEmpty(int index) {
    const auto& macros = ZocSettings::Instance().macro.macro;
    // The negative test comes first, so the size_t cast only ever sees a valid index.
    return index < 0 || index >= int(macros.size()) || macros[size_t(index)].empty();
}

bool ZocMacroUtils::GetScanCodeFromChar(char ch, uint8_t& usage, uint8_t& modifiers) {
    usage = modifiers = 0;
    const uint8_t c = uint8_t(ch);
    if (c == '\n') {
        usage = ZocHidKeyMap::kEnter;
        return true;
    }
    if (c < 0x20 || c > 0x7F) // no entry: never read outside the table
        return false;
    // The table starts at space, so 'A' (0x41) reads row 0x21.
    modifiers = HidLookupTable[c - 0x20][0];
    usage = HidLookupTable[c - 0x20][1];
    // A zero usage, as in DEL's row, means no key.
    return usage != 0;
}

std::vector<ZoMsg::Body::Keyboard> ZocMacroUtils::BuildReports(const ZocHidKeyMap* map, std::string_view text,
                                                               bool appendEnter,
                                                               ZocTextPaste::Skipped* skipped) {
    std::vector<ZoMsg::Body::Keyboard> reports;
    ZocTextPaste::Skipped missing;
    auto keystroke = [&](uint8_t modifiers, uint8_t usage) {
        ZoMsg::Body::Keyboard press;
        press.modifiers = modifiers;
        press.keys[0] = usage;
        reports.push_back(press);
        reports.push_back(ZoMsg::Body::Keyboard{});
    };
    size_t i = 0;
    while (i < text.size()) {
        uint8_t modifiers = 0, usage = 0;
        // Escapes are tried before UTF-8 decoding, so they work whatever the layout and are never
        // looked up in the keymap.
        if (ParseEscape(text.substr(i), modifiers, usage)) {
            keystroke(modifiers, usage);
            i += 8;
            continue;
        }
        char32_t c = 0;
        const size_t n = ZocHidKeyMap::DecodeUtf8(text.data() + i, text.size() - i, c);
        // With a keymap, tab and newline need an entry in it like any other character; the tab and
        // ASCII fallbacks below are used only without one.
        if (map) {
            if (const ZocHidKeyMap::Key* key = map->Find(c)) {
                ZocHidKeyMap::AppendKeystrokes(*key, reports);
                i += n;
                continue;
            }
        } else if (c == '\t') {
            keystroke(0, ZocHidKeyMap::kTab);
            i += n;
            continue;
        } else if (c < 0x80 && GetScanCodeFromChar(char(c), usage, modifiers)) {
            keystroke(modifiers, usage);
            i += n;
            continue;
        }
        // No key: a control character, DEL, or a character the layout lacks.
        ++missing.count;
        // Only a keymap can tell whether the character lies in its second group; without one this
        // count stays zero.
        if (map && map->InSecondGroup(c))
            ++missing.secondGroup;
        // Control characters, DEL and code point 0xFFFD all show as the same fixed placeholder, so
        // none of their raw bytes reach the notice.
        const std::string utf8 =
            c >= 0x20 && c != 0x7F && c != 0xFFFD ? ZocHidKeyMap::EncodeUtf8(c) : std::string("\xEF\xBF\xBD");
        // Each character is listed once. The 80-byte limit is checked before appending, so the
        // list can end a little beyond it.
        if (missing.characters.find(utf8) == std::string::npos && missing.characters.size() < 80)
            missing.characters += (missing.characters.empty() ? "" : " ") + utf8;
        i += n;
    }
    if (appendEnter)
        keystroke(0, ZocHidKeyMap::kEnter);
    // Counted, never shown: a macro may hold a password.
    if (missing.count)
        ZocLog::Application().Warn("Macro: %zu characters without a key skipped", missing.count);
    if (skipped)
        *skipped = missing;
    return reports;
}

void ZocMacroUtils::SendMacro(int index) {
    if (index < 0 || index >= kMacroCount)
        return;
    const ZocSettings::Macros& settings = ZocSettings::Instance().macro;
    const std::string& text = settings.macro[size_t(index)];
    if (text.empty()) {
        ZocLog::Application().Debug("Can't send empty macro, ignoring");
        return;
    }
    ZocLog::Application().Debug("Macro #%d sending %zu bytes", index, text.size());
    std::string refusal;
    // SendMacro never falls back to the US table: without a keymap it shows the refusal and types
    // nothing.
    const std::shared_ptr<const ZocHidKeyMap> map = ZocHidKeyMap::GetInForce(refusal);
    if (!map) {
        ZocLog::Application().Error("Macro #%d: %s", index, refusal.c_str());
        ZocNotice::Toast(ZocNotice::Kind::Error, 8000, refusal);
        return;
    }
    ZocTextPaste::Skipped skipped;
    // The reports are built here on the caller's thread and only their pushing is queued; skipped
    // is filled before the notice below reads it.
    ZocKeySender::SendReports(BuildReports(map.get(), text, settings.appendEnterKey, &skipped), 'M');
    if (skipped.count)
        ZocNotice::Toast(ZocNotice::Kind::Warning, 8000,
                         "Macro " + std::to_string(index + 1) + ": " +
                             ZocTextPaste::SkippedNotice(skipped, *map));
}
