/*
 * Checks how macro text becomes keyboard reports: hex escapes, Enter, characters with no key, the
 * target's layout, and sending a stored macro through the key sender. Reports are compared as
 * press/release pairs rendered by Strokes as "modifiers:usage" text. The last test swaps the key
 * sender's push hook and the settings, and puts both back at its end.
 */
#include "input/ZocMacroUtils.h"

#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocKeySender.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {
// Press/release pairs as "mods:key" strings; an out-of-order zero shows as "?".
std::vector<std::string> Strokes(const std::vector<ZoMsg::Body::Keyboard>& reports) {
    std::vector<std::string> out;
    char buf[16];
    // Steps two reports at a time; the i + 1 bound keeps a trailing unpaired press from being
    // read, and that case shows as "odd" below.
    for (size_t i = 0; i + 1 < reports.size(); i += 2) {
        const auto& press = reports[i];
        const auto& release = reports[i + 1];
        // A release is clean only if its modifiers and every key slot are zero; otherwise the
        // stroke gets "?" and no longer matches its case.
        bool zero = release.modifiers == 0;
        for (uint8_t k : release.keys)
            zero = zero && k == 0;
        snprintf(buf, sizeof buf, "%02X:%02X%s", press.modifiers, press.keys[0], zero ? "" : "?");
        out.push_back(buf);
    }
    if (reports.size() % 2)
        out.push_back("odd");
    return out;
}
using V = std::vector<std::string>;
} // namespace

TEST(MacroUtilsTest, EscapesCharactersAndEnter) {
    struct Case {
        std::string text;
        bool enter;
        V strokes;
    };
    // Escapes come in pairs of \xHH groups, modifiers then usage: "\\x02\\x04" gives 02:04, the
    // same stroke as "A". When either group is not hex or is cut short, both groups are typed
    // character by character, backslash included.
    const Case cases[] = {
        {"ab\\x02\\x04c", true, {"00:04", "00:05", "02:04", "00:06", "00:28"}},
        {"\\X01\\X4c", false, {"01:4C"}},
        // Not hexadecimal, or too short: typed literally.
        {"\\x0g\\x04", false, {"00:31", "00:1B", "00:27", "00:0A", "00:31", "00:1B", "00:27", "00:21"}},
        {"\\x02\\x0", false, {"00:31", "00:1B", "00:27", "00:1F", "00:31", "00:1B", "00:27"}},
        {"A~\n\t", false, {"02:04", "02:35", "00:28", "00:2B"}},
        {"", true, {"00:28"}},
    };
    // The US table (no keymap) and the US keymap type alike.
    const auto us = ZocHidKeyMap::Get("us");
    for (const Case& c : cases) {
        EXPECT_EQ(Strokes(ZocMacroUtils::BuildReports(nullptr, c.text, c.enter)), c.strokes) << c.text;
        EXPECT_EQ(Strokes(ZocMacroUtils::BuildReports(us.get(), c.text, c.enter)), c.strokes) << c.text;
    }
    // The target's layout: German keys, a dead key before its base key.
    EXPECT_EQ(Strokes(ZocMacroUtils::BuildReports(ZocHidKeyMap::Get("de").get(), "yz@\xC3\xAA", false)),
              (V{"00:1D", "00:1C", "40:14", "00:35", "00:08"}));
}

TEST(MacroUtilsTest, CharactersWithoutAKeyAreSkipped) {
    AppTestLog log;
    ZocTextPaste::Skipped skipped;
    // Control character, DEL, a two-byte and a cut-off three-byte character.
    const std::string text = std::string("a\x01\x7F") + "\xC3\xA9" + "b\xE2\x82";
    // Four characters are skipped: \x01, DEL, the two-byte é counted once, and the cut-off
    // three-byte sequence counted once.
    EXPECT_EQ(Strokes(ZocMacroUtils::BuildReports(ZocHidKeyMap::Get("us").get(), text, false, &skipped)),
              (V{"00:04", "00:05"}));
    EXPECT_EQ(skipped.count, 4u);
    EXPECT_TRUE(log.Contains("Macro: 4 characters without a key skipped"));

    uint8_t usage = 9, mods = 9;
    EXPECT_TRUE(ZocMacroUtils::GetScanCodeFromChar('\n', usage, mods));
    EXPECT_EQ(usage, 0x28);
    // Single bytes on the US table: a byte above 0x7F and DEL have no key, while '?' is usage 0x38
    // with Shift (0x02).
    EXPECT_FALSE(ZocMacroUtils::GetScanCodeFromChar(char(0xE9), usage, mods));
    EXPECT_FALSE(ZocMacroUtils::GetScanCodeFromChar(char(0x7F), usage, mods));
    EXPECT_TRUE(ZocMacroUtils::GetScanCodeFromChar('?', usage, mods));
    EXPECT_EQ(usage, 0x38);
    EXPECT_EQ(mods, 0x02);
}

TEST(MacroUtilsTest, SendMacroQueuesTheSettingsText) {
    const ZocSettings saved = ZocSettings::Instance();
    std::mutex mutex;
    std::vector<ZoMsg::Body::Keyboard> sent;
    ZocKeySender::GetIo().push = [&](const ZocKeySender::Item& item) {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(item.report);
        return ZocKeySender::PushResult::Sent;
    };
    auto& macros = ZocSettings::Instance().macro;
    macros.macro[1] = "hiz";
    macros.appendEnterKey = false;
    ZocSettings::Instance().hidCapture.targetKeyboardLayout = "de"; // the target's layout, not this one's
    EXPECT_TRUE(ZocMacroUtils::IsEmpty(0));
    EXPECT_FALSE(ZocMacroUtils::IsEmpty(1));
    EXPECT_TRUE(ZocMacroUtils::IsEmpty(5));
    ZocMacroUtils::SendMacro(0); // empty: nothing
    ZocMacroUtils::SendMacro(5); // out of range: nothing
    ZocMacroUtils::SendMacro(1);
    ZocKeySender::WaitIdle();
    // Only slot 1 goes out; z comes out as 0x1C because the German layout from the settings is
    // used, not the host's.
    EXPECT_EQ(Strokes(sent), (V{"00:0B", "00:0C", "00:1C"}));
    ZocKeySender::ResetIo();
    ZocSettings::Instance() = saved;
}
