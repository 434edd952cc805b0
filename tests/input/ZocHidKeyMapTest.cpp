// Character-to-key maps built from the installed keyboard data, checked by
// typing them back through the simulated target's own XKB state (modifiers,
// AltGr, Level 5 and dead keys as a desktop reads them).
#include "input/ZocHidKeyMap.h"
#include "device/protocol/ZoHidUsage.h"
#include "input/ZocKeyboardLayouts.h"
#include "input/ZocMacroUtils.h"
#include "input/ZocTextPaste.h"
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimKeyboard.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
const char* const kLayouts[] = {
    "us", "de(nodeadkeys)", "de", "ch(fr)", "us(dvorak)", "fr(azerty)", "fr", "be", "se", "cz(qwerty)", "tr",
    "gb", "us(intl)",       "it", "es",     "pt",         "nl",         "no", "dk", "fi", "pl",         "hu",
    "br", "de(neo)"};

// The console's rows joined (the typed text wraps at 80 columns).
std::string Joined(const ZotSimConsole& console) {
    std::string all;
    for (char c : console.Text()) {
        if (c == '\n')
            continue;
        all += c;
    }
    return all;
}

void Replay(ZotSimKeyboard& keyboard, const std::vector<ZoMsg::Body::Keyboard>& reports) {
    for (const auto& r : reports) {
        uint8_t bytes[8] = {r.modifiers, 0};
        for (int i = 0; i < 6; ++i)
            bytes[2 + i] = r.keys[i];
        keyboard.ApplyReport(bytes);
    }
}
} // namespace

// Every character a layout's first group types, alone and as one paste,
// comes back exactly from a target reading the keys with that layout.
TEST(HidKeyMapTest, EveryCharacterOfEachLayoutRoundTrips) {
    for (const char* layout : kLayouts) {
        SCOPED_TRACE(layout);
        std::string error;
        const auto map = ZocHidKeyMap::Create(layout, &error);
        ASSERT_TRUE(map) << error;
        ZotSimConsole console;
        ZotSimKeyboard target(console);
        ASSERT_TRUE(target.SetLayout(layout, error)) << error;
        const std::vector<char32_t> characters = map->GetCharacters();
        EXPECT_GT(characters.size(), 90u);
        std::string all;
        size_t dead = 0;
        for (char32_t c : characters) {
            const ZocHidKeyMap::Key* key = map->Find(c);
            ASSERT_NE(key, nullptr);
            dead += key->IsDead();
            std::vector<ZoMsg::Body::Keyboard> reports;
            ZocHidKeyMap::AppendKeystrokes(*key, reports);
            console.Clear();
            Replay(target, reports);
            const std::string utf8 = ZocHidKeyMap::EncodeUtf8(c);
            EXPECT_EQ(Joined(console), c == ' ' ? "" : utf8) << "U+" << std::hex << unsigned(c);
            all += utf8;
        }
        // The whole repertoire as one paste (keys grouped into reports),
        // in lines that fit the screen.
        console.Clear();
        const std::string text = all.substr(0, ZocTextPaste::CutLength(all.data(), all.size(), 1400));
        Replay(target, ZocTextPaste::BuildReports(*map, text.data(), text.size()));
        EXPECT_EQ(Joined(console), text);
        EXPECT_EQ(target.GetHeldKeyCount(), 0);
        // Layouts with dead keys reach characters through them.
        if (std::string(layout) == "de" || std::string(layout) == "fr" || std::string(layout) == "us(intl)") {
            EXPECT_GT(dead, 10u);
        }
    }
}

TEST(HidKeyMapTest, KnownKeysOfSomeLayouts) {
    struct Case {
        const char* layout;
        const char* text;
        const char* reports;
    } cases[] = {
        {"us", "Hello", "0 [02:0B] 0 [00:08] 0 [00:0F] 0 [00:0F,12] 0"},
        {"gb", "\"@#~\\|", "0 [02:1F,34] 0 [00:31] 0 [02:31] 0 [00:64] 0 [02:64] 0"},
        {"de", "yz!:@", "0 [00:1D,1C] 0 [02:1E,37] 0 [40:14] 0"},
        {"de", "\xC3\xBC\xC3\x84", "0 [00:2F] 0 [02:34] 0"},              // ü Ä
        {"de", "^\xC3\xAA", "0 [00:35] 0 [00:2C] 0 [00:35] 0 [00:08] 0"}, // dead ^ + space, dead ^ + e
        {"de(nodeadkeys)", "^", "0 [00:35] 0"},
        {"fr", "aqm1&@", "0 [00:14,04,33] 0 [02:1E] 0 [00:1E] 0 [40:04] 0"},
        {"us(dvorak)", "aoeq", "0 [00:04,16,07,1B] 0"},
        {"ch(fr)", "zy\xE2\x82\xAC", "0 [00:1C,1D] 0 [40:08] 0"}, // z y €
    };
    for (const Case& c : cases) {
        const auto map = ZocHidKeyMap::Get(c.layout);
        ASSERT_TRUE(map) << c.layout;
        std::string out;
        for (const auto& r : ZocTextPaste::BuildReports(*map, c.text, std::strlen(c.text))) {
            char buf[8];
            out += out.empty() ? "" : " ";
            if (r.modifiers == 0 && r.keys[0] == 0) {
                out += '0';
                continue;
            }
            std::snprintf(buf, sizeof buf, "[%02X:", r.modifiers);
            out += buf;
            for (int i = 0; i < 6 && r.keys[i]; ++i) {
                std::snprintf(buf, sizeof buf, i ? ",%02X" : "%02X", r.keys[i]);
                out += buf;
            }
            out += ']';
        }
        EXPECT_EQ(out, c.reports) << c.layout << " " << c.text;
    }
}

// The US map agrees with the macros' US table on every printable ASCII
// character (an independent check of the usage table, too).
TEST(HidKeyMapTest, UsMapAgreesWithTheMacroTable) {
    const auto map = ZocHidKeyMap::Get("us");
    ASSERT_TRUE(map);
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        const ZocHidKeyMap::Key* key = map->Find(c);
        ASSERT_NE(key, nullptr) << char(c);
        EXPECT_EQ(key->count, 1);
        EXPECT_EQ(key->strokes[0].usage, ZocMacroUtils::HidLookupTable[c - 0x20][1]) << char(c);
        EXPECT_EQ(key->strokes[0].modifiers, ZocMacroUtils::HidLookupTable[c - 0x20][0]) << char(c);
    }
}

TEST(HidKeyMapTest, UsagesOutsideTheMainBlockReachTheirLinuxKeys) {
    const struct {
        uint8_t usage;
        uint16_t evdev;
    } cases[] = {{0x31, KEY_BACKSLASH}, {0x32, KEY_BACKSLASH}, {0x64, KEY_102ND}, {0x87, KEY_RO},
                 {0x89, KEY_YEN},       {0x54, KEY_KPSLASH},   {0x63, KEY_KPDOT}, {0xE6, KEY_RIGHTALT},
                 {0xE1, KEY_LEFTSHIFT}, {0x39, KEY_CAPSLOCK}};
    for (const auto& c : cases)
        EXPECT_EQ(ZoHidUsage::ToEvdev(c.usage), c.evdev) << int(c.usage);
    EXPECT_EQ(ZoHidUsage::FromEvdev(KEY_BACKSLASH), 0x31);
    EXPECT_EQ(ZoHidUsage::FromEvdev(KEY_102ND), 0x64);
    EXPECT_EQ(ZoHidUsage::FromEvdev(0xFFFF), 0);
}

// A non-Latin layout types Latin text through the us group beside it and
// knows its own letters as ones the target must switch to.
TEST(HidKeyMapTest, NonLatinLayoutTypesTheFirstGroupAndNamesTheRest) {
    const auto map = ZocHidKeyMap::Get("ru");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetSecondGroupLayout(), "ru");
    ASSERT_NE(map->Find(U'q'), nullptr);
    EXPECT_EQ(map->Find(U'q')->strokes[0].usage, 0x14);
    EXPECT_EQ(map->Find(U'\u0436'), nullptr); // ж
    EXPECT_TRUE(map->InSecondGroup(U'\u0436'));
    EXPECT_FALSE(map->InSecondGroup(U'\u00E9'));
    ZocTextPaste::Skipped skipped;
    const std::string text = "pass \xD0\xB6\xD0\xB6\xC3\xA9";
    ZocTextPaste::BuildReports(*map, text.data(), text.size(), &skipped);
    EXPECT_EQ(skipped.count, 3u);
    EXPECT_EQ(skipped.secondGroup, 2u);
    EXPECT_EQ(skipped.characters, "\xD0\xB6 \xC3\xA9");
    const std::string notice = ZocTextPaste::SkippedNotice(skipped, *map);
    EXPECT_NE(notice.find("3 characters not typed"), std::string::npos) << notice;
    EXPECT_NE(notice.find("switch the target's own keyboard layout to ru"), std::string::npos) << notice;
}

TEST(HidKeyMapTest, MalformedAndUnknownLayoutsBuildNoMap) {
    for (const char* name : {"", "de(", "de(nodeadkeys", "../../etc", "de(a/b)", "De", "zz", "de(zz)"}) {
        std::string error;
        EXPECT_FALSE(ZocHidKeyMap::Create(name, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(KeyboardLayoutsTest, InstalledLayoutsWithTheirDesktopNames) {
    const auto layouts = ZocKeyboardLayouts::Load();
    ASSERT_GT(layouts.size(), 300u);
    auto find = [&](const std::string& name) -> const ZocKeyboardLayouts::Entry* {
        for (const auto& entry : layouts)
            if (entry.name == name)
                return &entry;
        return nullptr;
    };
    ASSERT_NE(find("de(nodeadkeys)"), nullptr);
    EXPECT_EQ(find("de(nodeadkeys)")->description, "German (no dead keys)");
    ASSERT_NE(find("us"), nullptr);
    EXPECT_EQ(find("us")->description, "English (US)");
    EXPECT_TRUE(ZocKeyboardLayouts::Matches(*find("de(nodeadkeys)"), "german DEAD"));
    EXPECT_FALSE(ZocKeyboardLayouts::Matches(*find("de(nodeadkeys)"), "german french"));
    // Every listed name is one the settings accept.
    for (const auto& entry : layouts)
        EXPECT_TRUE(ZocUtils::Os::IsValidKeyboardLayoutName(entry.name)) << entry.name;
}
