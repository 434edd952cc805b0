#include "input/ZocTextPaste.h"

#include "app/AppTestLog.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocMacroUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Layout = ZocUtils::Os::KeyboardLayout;

// Reports as text: "0" for all-zero, otherwise "[mods:key,key]" in hex.
std::string Describe(const std::vector<ZoMsg::Body::Keyboard>& reports) {
    std::string out;
    char buf[8];
    for (const auto& r : reports) {
        if (!out.empty())
            out += ' ';
        bool zero = r.modifiers == 0;
        for (uint8_t k : r.keys)
            zero = zero && k == 0;
        if (zero) {
            out += '0';
            continue;
        }
        snprintf(buf, sizeof buf, "[%02X:", r.modifiers);
        out += buf;
        for (int i = 0; i < 6 && r.keys[i]; ++i) {
            snprintf(buf, sizeof buf, i ? ",%02X" : "%02X", r.keys[i]);
            out += buf;
        }
        out += ']';
    }
    return out;
}

std::string Type(Layout layout, const std::string& text, size_t* skipped = nullptr) {
    return Describe(ZocTextPaste::BuildReports(layout, text.data(), text.size(), skipped));
}
} // namespace

TEST(TextPasteTest, GroupingOfKeysIntoReports) {
    struct Case {
        const char* text;
        const char* reports;
    };
    const Case cases[] = {
        {"Hello", "0 [02:0B] 0 [00:08] 0 [00:0F] 0 [00:0F,12] 0"},
        {"aaa", "0 [00:04] 0 [00:04] 0 [00:04] 0"},
        {"abc", "0 [00:04,05,06] 0"},
        {"abcdefgh", "0 [00:04,05,06,07,08,09] 0 [00:0A,0B] 0"}, // six keys at most
        {"", "0"},
        {"a\r\nb\rc", "0 [00:04,28,05] 0 [00:28,06] 0"}, // CR LF is one Enter, a lone CR is Enter
    };
    for (const Case& c : cases)
        EXPECT_EQ(Type(Layout::US, c.text), c.reports) << c.text;
}

TEST(TextPasteTest, ShiftedAndAltGrCharactersPerLayout) {
    struct Case {
        Layout layout;
        const char* text;
        const char* reports;
    };
    const Case cases[] = {
        {Layout::US, "!@:", "0 [02:1E,1F,33] 0"},
        {Layout::British, "\"@#~\\|", "0 [02:1F,34] 0 [00:31] 0 [02:31] 0 [00:64] 0 [02:64] 0"},
        {Layout::German, "yz!:@", "0 [00:1D,1C] 0 [02:1E,37] 0 [40:14] 0"},
        {Layout::German, "\xC3\xBC\xC3\x84", "0 [00:2F] 0 [02:34] 0"}, // ü and Ä
        {Layout::German, "^", "0 [00:35] 0 [00:2C] 0"},                // dead key, then a space
        {Layout::French, "aqm1&@", "0 [00:14,04,33] 0 [02:1E] 0 [00:1E] 0 [40:27] 0"},
        {Layout::French, "\xC3\xA9\xC2\xB0", "0 [00:1F] 0 [02:2D] 0"}, // é and °
        {Layout::Unknown, "q@", "0 [00:14] 0 [02:1F] 0"},              // typed as US
    };
    for (const Case& c : cases)
        EXPECT_EQ(Type(c.layout, c.text), c.reports) << int(c.layout) << " " << c.text;
}

TEST(TextPasteTest, CharactersWithoutAKeyAreSkippedWithoutReadingPastTheText) {
    AppTestLog log;
    size_t skipped = 0;
    // A control character, DEL, a character the layout lacks (ü on US), a
    // four-byte emoji, and a lead byte whose continuation lies past the end.
    const std::string text = std::string("a\x01"
                                         "b\x7F") +
                             "\xC3\xBC" + "\xF0\x9F\x98\x80" + "c\xC3";
    EXPECT_EQ(Type(Layout::US, text, &skipped), "0 [00:04,05,06] 0");
    EXPECT_EQ(skipped, 5u);
    // The length bounds the text even without a terminator.
    const char buffer[3] = {'x', 'y', 'z'};
    EXPECT_EQ(Describe(ZocTextPaste::BuildReports(Layout::US, buffer, 2)), "0 [00:1B,1C] 0");
}

TEST(TextPasteTest, LongTextIsCutOnACharacterBoundary) {
    std::string text(999, 'a');
    text += "\xC3\xBC"; // ü across byte 1000
    text += "tail";
    EXPECT_EQ(ZocTextPaste::CutLength(text.data(), text.size()), 999u);
    EXPECT_EQ(ZocTextPaste::CutLength(text.data(), 1500), 999u);
    const std::string ascii(1500, 'b');
    EXPECT_EQ(ZocTextPaste::CutLength(ascii.data(), ascii.size()), 1000u);
    EXPECT_EQ(ZocTextPaste::CutLength(ascii.data(), 1000), 1000u);
}

TEST(TextPasteTest, DeviceOrHostTypingByModeAndLayout) {
    using L = Layout;
    struct Case {
        int mode;
        L layout;
        bool device;
    };
    const Case cases[] = {
        {0, L::US, true},      {0, L::German, false},  {0, L::Unknown, false}, {1, L::US, true},
        {1, L::Unknown, true}, {1, L::French, false},  {2, L::German, true},   {2, L::Unknown, true},
        {7, L::US, true},      {7, L::British, false}, // unknown mode acts as Auto
    };
    AppTestLog log;
    for (const Case& c : cases)
        EXPECT_EQ(ZocTextPaste::UseDeviceTyping(c.mode, c.layout), c.device)
            << c.mode << " " << int(c.layout);
    EXPECT_TRUE(log.Contains("Unknown text paste mode: 7"));
}

TEST(TextPasteTest, UsLayoutTableAgreesWithTheMacroTable) {
    for (int c = 0x20; c < 0x7F; ++c) {
        const ZocHidKeyMap::Key key = ZocHidKeyMap::AsciiKey(Layout::US, uint8_t(c));
        EXPECT_EQ(key.usage, ZocMacroUtils::HidLookupTable[c - 0x20][1]) << char(c);
        EXPECT_EQ(key.modifiers, ZocMacroUtils::HidLookupTable[c - 0x20][0]) << char(c);
    }
}
