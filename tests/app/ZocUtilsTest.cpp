/*
 * Checks the app's string, OS, settings-derived, refresh-rate and version helpers, mostly with
 * table-driven cases. Some tests write to shared singletons (the ZocSettings instance,
 * ZocGlobals::toviInfo, the system log level) and put them back at the end, so later tests start
 * from defaults. AppTestLog captures log output, and the tests assert on exact log lines.
 */
#include "AppTestLog.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "app/ZocVersion.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using Str = ZocUtils::String;
using Os = ZocUtils::Os;

TEST(ZocUtilsString, CombinePath) {
    struct Case {
        const char *folder, *name, *expected;
    };
    // The cases pin the slash rule. One '/' is added only when neither side has one, and a slash
    // on both sides is kept as "a//b". An empty folder still gives a leading "/b".
    for (const Case& c : {Case{"a/", "b", "a/b"}, Case{"a", "/b", "a/b"}, Case{"a", "b", "a/b"},
                          Case{"a/", "/b", "a//b"}, Case{"", "b", "/b"}})
        EXPECT_EQ(Str::CombinePath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
}

TEST(ZocUtilsString, GetLastBracedString) {
    struct Case {
        const char *text, *expected;
    };
    // The table fixes these results: the last pair wins ("ab12", not "1"), and a nested pair gives
    // its innermost text "c". An unclosed or empty pair gives "". Text that is only "(x)" also
    // gives "".
    for (const Case& c : {Case{"Tovi (ab12)", "ab12"}, Case{"(x)", ""}, Case{"Tovi (x", ""},
                          Case{"USB (1) Tovi (ab12) cam", "ab12"}, Case{"a(b(c)d)", "c"}, Case{"a()", ""}})
        EXPECT_EQ(Str::GetLastBracedString(c.text), c.expected) << c.text;
}

TEST(ZocUtilsString, SmallHelpers) {
    EXPECT_TRUE(Str::BeginsWith("Tovi 2", "Tovi"));
    EXPECT_FALSE(Str::BeginsWith("To", "Tovi"));
    EXPECT_TRUE(Str::Contains("abc", ""));
    EXPECT_FALSE(Str::Contains("", "a"));
    // Each byte becomes the UTF-16 code unit of the same value, so 0xE9 maps to U+00E9.
    EXPECT_EQ(Str::AnsiToUtf16("A\xE9\xFF"), (std::u16string{u'A', char16_t(0xE9), char16_t(0xFF)}));
    std::string stamp = Str::GetCompactDateTimeString();
    // The stamp is eight digits, '_' at index 8, then six digits: 8 + 1 + 6 = 15 characters.
    ASSERT_EQ(stamp.size(), 15u) << stamp;
    for (size_t i = 0; i < stamp.size(); ++i)
        EXPECT_TRUE(i == 8 ? stamp[i] == '_' : std::isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
}

TEST(ZocUtilsOs, KeyboardLayoutNames) {
    AppTestLog::Folder();
    struct Case {
        const char* name;
        Os::KeyboardLayout layout;
    };
    // A variant in parentheses does not change a supported base name: "us(intl)" is still US and
    // "fr(bepo)" is still French.
    for (const Case& c :
         {Case{"us", Os::US}, Case{"us(intl)", Os::US}, Case{"gb", Os::British},
          Case{"de(nodeadkeys)", Os::German}, Case{"fr", Os::French}, Case{"fr(bepo)", Os::French}})
        EXPECT_EQ(Os::KeyboardLayoutFromName(c.name), c.layout) << c.name;

    AppTestLog log;
    // The unsupported name gives Unknown and also logs the info line checked further down.
    EXPECT_EQ(Os::KeyboardLayoutFromName("ch(fr)"), Os::Unknown);
    struct Symbols {
        const char* name;
        int group;
        const char* layout;
    };
    // The group index picks the layout token, and a ":2" suffix marks the second group. "pc",
    // "inet(...)" and "group(...)" tokens are never returned. Asking for group 2 when only groups
    // 0 and 1 exist gives "".
    const Symbols symbols[] = {
        {"pc+us+inet(evdev)", 0, "us"},
        {"pc+nl+inet(evdev)", 0, "nl"},
        {"pc+us+de(nodeadkeys):2+inet(evdev)+group(alt_shift_toggle)", 1, "de(nodeadkeys)"},
        {"pc+us+de:2+inet(evdev)", 2, ""},
        {"pc+gb+fr:2", 1, "fr"},
        {"", 0, ""},
    };
    for (const Symbols& c : symbols)
        EXPECT_EQ(Os::LayoutFromXkbSymbols(c.name, c.group), c.layout) << c.name;
    EXPECT_EQ(Os::KeyboardLayoutFromName(""), Os::Unknown);
    EXPECT_TRUE(log.Contains("[IFO] Keyboard: Unsupported keyboard layout: ch(fr)\n"));
    EXPECT_TRUE(log.Contains("[ERR] Keyboard: Failed to get the current keyboard layout input source.\n"));
}

TEST(ZocUtilsOs, ProgramFolderAndLibraryPath) {
    std::string folder = Os::GetCurrentExeFolder();
    // The exe folder is the test binary's own folder. The library path is that folder plus "/lib"
    // + name + ".so".
    EXPECT_NE(folder.find("/tests/app"), std::string::npos) << folder;
    EXPECT_EQ(Os::GetLibraryPath("zotavrecdr"), folder + "/libzotavrecdr.so");
    EXPECT_FALSE(Os::GetCPUArchitecture().empty());
    EXPECT_NE(Os::GetCPUArchitecture(), "Unknown");
}

TEST(ZocUtils, SettingsDerivedAnswers) {
    ZocSettings& s = ZocSettings::Instance();
    struct Case {
        uint32_t baud;
        int expected;
    };
    // The timeout is scaled by baud rate: 1000 becomes 1500 at 1.5 Mbaud, 2000 at 921600 and stays
    // 1000 at 2 Mbaud.
    for (const Case& c : {Case{1500000, 1500}, Case{921600, 2000}, Case{2000000, 1000}}) {
        s.device.comm.baudRate = c.baud;
        EXPECT_EQ(ZocUtils::GetDesiredCommWaitTimeout(1000), c.expected) << c.baud;
    }
    s.device.comm.baudRate = 1500000;
    // 333 × 1.5 = 499.5, and the result is truncated to 499.
    EXPECT_EQ(ZocUtils::GetDesiredCommWaitTimeout(333), 499);

    // Only bit 0x2 of the host's enabled list means USB CDC, so 0x1 alone reads false.
    s.toviConfig.features.enabledList = 0x1;
    EXPECT_FALSE(ZocUtils::IsUsbCdcEnabledOnHost());
    s.toviConfig.features.enabledList = 0x2;
    EXPECT_TRUE(ZocUtils::IsUsbCdcEnabledOnHost());
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.features = 0x2; });
    EXPECT_TRUE(ZocUtils::IsUsbCdcEnabledOnTovi());
    // 0x5 sets bits 0 and 2 but not 0x2, so the Tovi side reads false.
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.features = 0x5; });
    EXPECT_FALSE(ZocUtils::IsUsbCdcEnabledOnTovi());
    // Both singletons are reset here so later tests do not inherit the baud rate or feature bits.
    ZocGlobals::toviInfo.Set({});
    ZocSettings::ResetForTesting();
}

TEST(ZocUtils, RefreshRateCounterReportsEveryInterval) {
    AppTestLog::Folder();
    // Debug level is needed for the "[DBG]" rate line to be logged; Info is restored before the
    // assertions.
    ZocLog::System().SetLevel(ZotLogger::Level::Debug);
    AppTestLog log;
    // Checks every 5th call (4 + 1) once at least 1 s passed since the last report.
    ZocUtils::RefreshRateCounter counter("Video", 4, 1);
    uint64_t start = 1000000;
    counter.OnRefresh(start); // the first check runs at the fifth call
    for (int i = 1; i <= 60; ++i)
        counter.OnRefresh(start + uint64_t(i) * 1000 / 30);
    ZocLog::System().SetLevel(ZotLogger::Level::Info);
    std::string text = log.Since();
    // 35 frames in 1133 ms at the first check that is at least 1 s late.
    EXPECT_NE(text.find("[DBG] System: Video refresh rate: 30.9\n"), std::string::npos) << text;
    // Only one report may appear. The last call is at 2000 ms, only 867 ms after the report at
    // 1133 ms, so no second check passes the 1 s rule.
    EXPECT_EQ(text.find("refresh rate", text.find("refresh rate") + 1), std::string::npos) << text;
}

TEST(ZocVersion, Texts) {
    struct Case {
        ZocVersion version;
        int major, minor;
        const char* text;
    };
    // Character digits read '0'–'9' then letters from 10, so 'f' gives 15 and 'Z' gives 35, while
    // '?' gives 0. A numeric 0.0 has empty text even with a patch of 3; a nonzero patch is shown
    // as a third part.
    for (const Case& c : {Case{ZocVersion('1', 'f'), 1, 15, "1.15"},
                          Case{ZocVersion('Z', '?'), 35, 0, "35.0"}, Case{ZocVersion('0', '0'), 0, 0, "0.0"},
                          Case{ZocVersion(0, 0), 0, 0, ""}, Case{ZocVersion(0, 0, 3), 0, 0, ""},
                          Case{ZocVersion(1, 23), 1, 23, "1.23"}, Case{ZocVersion(0, 9, 1), 0, 9, "0.9.1"}}) {
        EXPECT_EQ(c.version.major, c.major) << c.text;
        EXPECT_EQ(c.version.minor, c.minor) << c.text;
        EXPECT_STREQ(c.version.GetText(), c.text);
    }
    EXPECT_STREQ(ZocVersion::AppVersion.text, "1.2.0");
}

TEST(ZocVersion, IsFirmwareLessThan) {
    struct Case {
        int major, minor;
        bool less;
    };
    // The comparison is by major first, then minor: 2.0 is not below 1.23, while 0.99 is.
    for (const Case& c : {Case{1, 23, false}, Case{2, 0, false}, Case{1, 22, true}, Case{0, 99, true}}) {
        ZocGlobals::toviInfo.Update([&](ZoMsg::Body::ToviInfo& info) {
            info.firmwareVersionMajor = uint16_t(c.major);
            info.firmwareVersionMinor = uint16_t(c.minor);
        });
        EXPECT_EQ(ZocVersion::IsFirmwareLessThan(1, 23), c.less) << c.major << "." << c.minor;
    }
    // With the info cleared the firmware reads as 0.0, which is below 0.1 but not below itself.
    ZocGlobals::toviInfo.Set({});
    EXPECT_TRUE(ZocVersion::IsFirmwareLessThan(0, 1));
    EXPECT_FALSE(ZocVersion::IsFirmwareLessThan(0, 0));
}

} // namespace
