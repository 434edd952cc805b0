/*
 * Exercises the ZocSettings singleton against a settings file in a per-test temporary folder. The
 * fixture records every logger's level, resets the settings before and after each test, points the
 * user-dirs lookup at that folder and fixes HOME. The tests drive the cycle of Initialize (read
 * the file), SaveToText (render the current values as text) and Finalize (write the file). They
 * check the on-disk key layout, per-key validation and its fallbacks, unreadable or unparsable
 * files, symlinks planted at the side files, and the GUI text, which passes through ImGui only
 * when a context exists.
 */
#include "AppTestLog.h"

#include "app/ZocLog.h"
#include "app/ZocSettings.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// Fixture shared by every test below. Settings are a process-wide singleton and logger levels are
// global, so each test must start from and return to the same state.
class ZocSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTestLog::Folder();
        ZocSettings::ResetForTesting();
        // Records each logger's level in visiting order. ResetAll restores them by the same
        // position, so it relies on ForEachLogger visiting the loggers in the same order every
        // time.
        ZocLog::ForEachLogger([this](std::shared_ptr<ZotLogger> logger) {
            mLevels.push_back(logger->GetLevel());
            return true;
        });
        // The user folders come from a user-dirs file of the test's own.
        setenv("XDG_CONFIG_HOME", mFolder.Path().c_str(), 1);
        // A fixed HOME makes the expected paths in StartDefaultsNameTheUserFolders predictable:
        // "$HOME/Bilder" expands to "/home/tester/Bilder", and the fallback downloads folder
        // becomes "/home/tester/Downloads".
        setenv("HOME", "/home/tester", 1);
    }
    // Runs after every test so that levels changed by ChangeEverything or by a loaded file, and
    // any settings values, do not reach the next test.
    void TearDown() override { ResetAll(); }

    // Load-time defaults again, the loggers' levels included.
    void ResetAll() {
        size_t i = 0;
        // The index walks mLevels in the order SetUp filled it. A logger visited here but not
        // there would read past the end of the vector.
        ZocLog::ForEachLogger([this, &i](std::shared_ptr<ZotLogger> logger) {
            logger->SetLevel(mLevels[i++]);
            return true;
        });
        // Settings go back to defaults last, after the logger levels are restored.
        ZocSettings::ResetForTesting();
    }

    // Loads `text` as the settings file through Initialize.
    ZocSettings& Load(const std::string& text) {
        // Does not reset before loading. A test that needs pure defaults calls ResetForTesting
        // first, as LoadCases does for each case.
        WriteTextFile(Path(), text);
        ZocSettings::Initialize(Path());
        return ZocSettings::Instance();
    }
    // The side files the tests inspect, ".bad" and ".tmp", are named by appending to this path.
    std::string Path() const { return mFolder.File("ZorvaneTovi.cfg"); }

    // The temporary folder that holds the settings file, its side files and user-dirs.dirs.
    // XDG_CONFIG_HOME points here.
    TempFolder mFolder;
    // One saved level per logger, in ForEachLogger order.
    std::vector<ZotLogger::Level> mLevels;
};

// Gives every saved setting a value other than its default.
void ChangeEverything(ZocSettings& s) {
    s.general.mouseJiggle.mode = ZocSettings::General::MouseJiggle::Random;
    s.general.mouseJiggle.step = 17;
    s.general.ui.resizeFlickerMitigationDeferMs = 250;
    s.general.commPort.reconnectIfToviInfoTimeout = false;
    s.general.autoConnect = true;
    s.general.controlSocket = false;
    s.hidCapture.enabled = false;
    s.hidCapture.fastKeyboardCapture = true;
    s.hidCapture.fastKeyboardCaptureUi = true;
    s.hidCapture.textPasteMode = ZocSettings::HidCapture::DeviceAlways;
    s.hidCapture.mouseSamplingInterval = 3;
    s.hidCapture.mouseRateCheckInterval = 9;
    s.hidCapture.targetKeyboardLayout = "de(nodeadkeys)";
    s.update.embed.promptedVersion = {1, 22, 1, 30};
    s.appearance.colorTheme = ZocSettings::Appearance::Light;
    s.appearance.fontScale10 = 14;
    s.appearance.mainWindow.toviNameInTitle = false;
    s.appearance.mainWindow.fitToVideoSize = true;
    s.appearance.mainWindow.x = -20;
    s.appearance.mainWindow.y = 40;
    s.appearance.mainWindow.width = 1600;
    s.appearance.mainWindow.height = 900;
    s.appearance.terminalWindow.x = 5;
    s.appearance.terminalWindow.y = 6;
    s.appearance.terminalWindow.width = 700;
    s.appearance.terminalWindow.height = 500;
    s.device.tovi.id = "ab12cd34ef";
    // The escaped bytes put non-ASCII text into a name value, so the round trip also covers text
    // beyond ASCII inside a nested object.
    s.device.tovi.names = {{"ab12cd34ef", "Rack 3 \xE2\x80\x94 left"}, {"0001", "bench"}};
    s.device.audio.mute = true;
    s.device.audio.muteInRecording = true;
    s.device.comm.baudRate = 921600;
    s.device.comm.hardwareFlowControl = false;
    s.device.comm.toviTxFrameRateLastKnownGoodFactor = 4;
    s.device.video.frameWidth = 1280;
    s.device.video.frameHeight = 720;
    s.device.video.show5x4RatioResolution = true;
    s.device.video.syncTargetResolution = true;
    s.device.video.refreshRate = 30;
    s.device.video.enable4kInput = true;
    s.toviConfig.features.vCommMode = ZoConfig::VPortMode::UsbCdc;
    s.toviConfig.features.vTermMode = ZoConfig::VPortMode::SideUart;
    // 0x6 includes the bit with value 2. LoadCases shows the USB serial routing modes set on the
    // two lines above need that bit; without it both modes would load back as Disabled and the
    // round trip would fail.
    s.toviConfig.features.enabledList = 0x6;
    s.toviConfig.stateReportInterval = 500;
    s.toviConfig.forceKeyboardInLegacyMode = 1;
    s.atxControl.enabled = true;
    s.atxControl.resetButton = true;
    s.atxControl.hddLed = true;
    s.atxControl.buttonDurationMs = 250;
    s.logging.logToConsole = true;
    s.logging.popUpForCriticalError = false;
    s.path.picturesFolder = "/p";
    s.path.videosFolder = "/v";
    s.path.downloadsFolder = "/d";
    s.path.testFilePath = "/t/test.json";
    s.path.lastFirmwareFolder = "/fw";
    s.macro.showOnToolbar = false;
    s.macro.appendEnterKey = false;
    // The macros hold a quote, a brace sequence and non-ASCII bytes, so the saved text must escape
    // each of them and load them back unchanged.
    s.macro.macro = {"ls -l", "a\"b", "{Enter}", "\xC3\xA9t\xC3\xA9", "5"};
    s.toolbar.gpioButtonOnToolbar = false;
    s.toolbar.pasteButtonOnToolbar = false;
    s.toolbar.ctrlAltDelButtonOnToolbar = true;
    // Each hotkey gets its own scan code (4 plus its id) and an inverted ctrl. The packed
    // modifiers value therefore differs from the default for every hotkey, whatever its default
    // flags were.
    for (ZocSettings::Hotkey& hotkey : s.hotKeys) {
        hotkey.scanCode = 4 + int(hotkey.id);
        hotkey.ctrl = !hotkey.ctrl;
        hotkey.gui = true;
    }
    s.vDisk.forceFat32 = false;
    s.vDisk.lastHostFolder = "/share";
    // Without an ImGui context this text is saved and loaded as it stands, which is what lets the
    // round trip compare it exactly.
    s.gui = "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n";
    // Logger levels are saved under logging.category.*. ExpectEveryKeyChanged would flag any
    // category whose default level is already Warn.
    ZocLog::ForEachLogger([](std::shared_ptr<ZotLogger> logger) {
        logger->SetLevel(ZotLogger::Level::Warn);
        return true;
    });
}

// Every key of `changed` must hold a value different from `defaults`.
void ExpectEveryKeyChanged(const json& defaults, const json& changed) {
    // Sections are compared one key at a time. A section whose value is not an object, such as the
    // gui text, is compared as a whole.
    for (auto& [section, keys] : changed["settings"].items()) {
        if (!keys.is_object()) {
            EXPECT_NE(keys, defaults["settings"][section]) << section;
            continue;
        }
        for (auto& [key, value] : keys.items()) {
            const json& section_ = defaults["settings"][section];
            // Keys the defaults do not write are skipped, for example device.video.enable4kInput,
            // which only appears once it is on.
            if (section_.contains(key)) {
                EXPECT_NE(value, section_[key]) << section << "." << key;
            }
        }
    }
}

TEST_F(ZocSettingsTest, EveryKeyRoundTripsThroughTheFile) {
    ZocSettings& s = ZocSettings::Instance();
    // Captured before any change, so it holds the default value of every key that is saved.
    json defaults = json::parse(s.SaveToText());
    ChangeEverything(s);
    std::string saved = s.SaveToText();
    ExpectEveryKeyChanged(defaults, json::parse(saved));

    // No file exists at Path() yet. Finalize still writes the in-memory changed values, and the
    // file must equal SaveToText byte for byte, so Finalize adds no formatting of its own.
    ZocSettings::Initialize(Path());
    ZocSettings::Finalize();
    EXPECT_EQ(ReadTextFile(Path()), saved);

    // Back to defaults, then load what was saved.
    ResetAll();
    // Guards the next step: the load below only proves something if the reset really discarded the
    // changed values.
    EXPECT_NE(ZocSettings::Instance().SaveToText(), saved);
    ZocSettings& loaded = Load(saved);
    // Loading the saved text and saving again must reproduce it exactly, which covers every key in
    // both directions.
    EXPECT_EQ(loaded.SaveToText(), saved);
    EXPECT_EQ(loaded.device.tovi.names.at("ab12cd34ef"), "Rack 3 \xE2\x80\x94 left");
    EXPECT_EQ(loaded.hotKeys[0].id, ZocSettings::Hotkey::ReleaseCapture);
    // ChangeEverything inverted ctrl, so a false ctrl here shows the packed modifiers value was
    // unpacked on load. alt was left alone and keeps its default of true.
    EXPECT_FALSE(loaded.hotKeys[0].ctrl);
    EXPECT_TRUE(loaded.hotKeys[0].alt);
    EXPECT_EQ(loaded.toviConfig.features.vCommMode, ZoConfig::VPortMode::UsbCdc);
    // ResetAll restored the levels from before the test, so Warn can only have come from the
    // loaded file.
    EXPECT_EQ(ZocLog::Keyboard().GetLevel(), ZotLogger::Level::Warn);
}

TEST_F(ZocSettingsTest, FileLayoutIsSortedIndentedAndPacksHotkeys) {
    // Defaults only. The prefix checks below assume nothing changed the instance.
    std::string text = ZocSettings::Instance().SaveToText();
    // 4-blank indentation, sections and keys in byte order.
    EXPECT_EQ(
        text.rfind("{\n    \"settings\": {\n        \"appearance\": {\n            \"colorTheme\": 1,\n", 0),
        0u)
        << text;
    // nlohmann::json keeps object members in a sorted map by default. The vectors built from it
    // therefore come out in byte order whatever the file order is, which set_difference below
    // relies on.
    json root = json::parse(text);
    std::vector<std::string> sections;
    for (auto& [name, value] : root["settings"].items())
        sections.push_back(name);
    EXPECT_EQ(sections, (std::vector<std::string>{"appearance", "atxControl", "device", "general", "gui",
                                                  "hidCapture", "hotKeys", "logging", "macro", "path",
                                                  "toolbar", "toviConfig", "update", "vDisk"}));
    // The names other versions of the program read: every key of every section.
    std::vector<std::string> keys;
    // Keys inside a section are flat dotted strings such as "mainWindow.x", not nested objects.
    // The gui section is a string and contributes no keys.
    for (auto& [section, members] : root["settings"].items())
        if (members.is_object())
            for (auto& [key, value] : members.items())
                keys.push_back(section + "." + key);
    // Must stay in byte order for set_difference. For example, "atxControl.HddLed" comes before
    // "atxControl.buttonDurationMs" because upper-case letters sort before lower-case ones.
    // device.video.enable4kInput is absent because defaults do not write it.
    const std::vector<std::string> expected = {"appearance.colorTheme",
                                               "appearance.fontScale10",
                                               "appearance.mainWindow.fitToVideoSize",
                                               "appearance.mainWindow.height",
                                               "appearance.mainWindow.toviNameInTitle",
                                               "appearance.mainWindow.width",
                                               "appearance.mainWindow.x",
                                               "appearance.mainWindow.y",
                                               "appearance.terminalWindow.height",
                                               "appearance.terminalWindow.width",
                                               "appearance.terminalWindow.x",
                                               "appearance.terminalWindow.y",
                                               "atxControl.HddLed",
                                               "atxControl.buttonDurationMs",
                                               "atxControl.enabled",
                                               "atxControl.resetButton",
                                               "device.audio.mute",
                                               "device.audio.muteInRecording",
                                               "device.comm.baudRate",
                                               "device.comm.hardwareFlowControl",
                                               "device.comm.toviTxFrameRateLastKnownGoodFactor",
                                               "device.tovi.id",
                                               "device.tovi.names",
                                               "device.video.frameHeight",
                                               "device.video.frameWidth",
                                               "device.video.refreshRate",
                                               "device.video.show5x4RatioResolution",
                                               "device.video.syncTargetResolution",
                                               "general.autoConnect",
                                               "general.commPort.reconnectIfToviInfoTimeout",
                                               "general.controlSocket",
                                               "general.mouseJiggle.mode",
                                               "general.mouseJiggle.step",
                                               "general.ui.resizeFlickerMitigationDeferMs",
                                               "hidCapture.enabled",
                                               "hidCapture.fastKeyboardCapture",
                                               "hidCapture.fastKeyboardCaptureUi",
                                               "hidCapture.mouseRateCheckInterval",
                                               "hidCapture.mouseSamplingInterval",
                                               "hidCapture.targetKeyboardLayout",
                                               "hidCapture.textPasteMode",
                                               "hotKeys.hotkey.1.modifiers",
                                               "hotKeys.hotkey.1.scanCode",
                                               "hotKeys.hotkey.2.modifiers",
                                               "hotKeys.hotkey.2.scanCode",
                                               "hotKeys.hotkey.3.modifiers",
                                               "hotKeys.hotkey.3.scanCode",
                                               "hotKeys.hotkey.4.modifiers",
                                               "hotKeys.hotkey.4.scanCode",
                                               "hotKeys.hotkey.5.modifiers",
                                               "hotKeys.hotkey.5.scanCode",
                                               "hotKeys.hotkey.6.modifiers",
                                               "hotKeys.hotkey.6.scanCode",
                                               "hotKeys.hotkey.7.modifiers",
                                               "hotKeys.hotkey.7.scanCode",
                                               "logging.category.Application.level",
                                               "logging.category.Audio.level",
                                               "logging.category.CommPort.level",
                                               "logging.category.Keyboard.level",
                                               "logging.category.Mouse.level",
                                               "logging.category.System.level",
                                               "logging.category.ToviDevice.level",
                                               "logging.category.UiModalDialog.level",
                                               "logging.category.UiNotification.level",
                                               "logging.category.UiPopupDialog.level",
                                               "logging.category.VCommPort.level",
                                               "logging.category.Video.level",
                                               "logging.logToConsole",
                                               "logging.popUpForCriticalError",
                                               "macro.appendEnterKey",
                                               "macro.macro.0",
                                               "macro.macro.1",
                                               "macro.macro.2",
                                               "macro.macro.3",
                                               "macro.macro.4",
                                               "macro.showOnToolbar",
                                               "path.downloadsFolder",
                                               "path.lastFirmwareFolder",
                                               "path.picturesFolder",
                                               "path.testFilePath",
                                               "path.videosFolder",
                                               "toolbar.ctrlAltDelButtonOnToolbar",
                                               "toolbar.gpioButtonOnToolbar",
                                               "toolbar.pasteButtonOnToolbar",
                                               "toviConfig.features.enabledList",
                                               "toviConfig.features.vCommMode",
                                               "toviConfig.features.vTermMode",
                                               "toviConfig.forceKeyboardInLegacyMode",
                                               "toviConfig.stateReportInterval",
                                               "update.embed.promptedVersion.availableMajor",
                                               "update.embed.promptedVersion.availableMinor",
                                               "update.embed.promptedVersion.currentMajor",
                                               "update.embed.promptedVersion.currentMinor",
                                               "vDisk.forceFat32",
                                               "vDisk.lastHostFolder"};
    std::vector<std::string> missing, extra;
    // Both ranges are sorted, as set_difference requires. missing collects expected names the file
    // lacks, and extra collects names it has that the list does not.
    std::set_difference(expected.begin(), expected.end(), keys.begin(), keys.end(),
                        std::back_inserter(missing));
    std::set_difference(keys.begin(), keys.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << ::testing::PrintToString(extra);
    const json& hotKeys = root["settings"]["hotKeys"];
    // Modifiers are packed into one number per hotkey. 65537 is 0x10001, and the round trip test
    // shows the first hotkey defaults to both ctrl and alt, so each flag takes its own byte.
    EXPECT_EQ(hotKeys["hotkey.1.modifiers"], 65537);
    EXPECT_EQ(hotKeys["hotkey.1.scanCode"], 0);
    EXPECT_EQ(hotKeys["hotkey.5.modifiers"], 257);
    EXPECT_EQ(hotKeys["hotkey.5.scanCode"], 69);
    EXPECT_EQ(root["settings"]["logging"]["category.CommPort.level"], 2);
    // With no device names the key is still written, as an empty object rather than being left
    // out.
    EXPECT_EQ(root["settings"]["device"]["tovi.names"], json::object());
    // Written only when on.
    EXPECT_FALSE(root["settings"]["device"].contains("video.enable4kInput"));
    // Turning the option on is enough for the next save to write the key.
    ZocSettings::Instance().device.video.enable4kInput = true;
    EXPECT_EQ(json::parse(ZocSettings::Instance().SaveToText())["settings"]["device"]["video.enable4kInput"],
              true);
}

TEST_F(ZocSettingsTest, LoadCases) {
    // One load scenario: a label for SCOPED_TRACE, the file text, and a check run on the loaded
    // settings.
    struct Case {
        const char* name;
        const char* text;
        std::function<void(const ZocSettings&)> check;
    };
    const Case cases[] = {
        {"empty object keeps defaults", "{}",
         [](const ZocSettings& s) {
             // An empty object keeps every default. Both window positions default to the
             // kWindowPosCentered marker rather than to a coordinate.
             EXPECT_EQ(s.appearance.mainWindow.x, ZocSettings::kWindowPosCentered);
             EXPECT_EQ(s.appearance.terminalWindow.y, ZocSettings::kWindowPosCentered);
             EXPECT_EQ(s.appearance.mainWindow.width, 1280);
             EXPECT_EQ(s.device.comm.baudRate, 2000000u);
             EXPECT_EQ(uint32_t(s.toviConfig.stateReportInterval), 200u); // packed: compare a copy
             EXPECT_EQ(s.toviConfig.byte18, 48);
             EXPECT_EQ(int(s.toviConfig.logLevel), 2);
         }},
        {"older general keys override hidCapture",
         R"({"settings":{"general":{"hidCapture.enabled":false,"hidCapture.textPasteMode":2},
                         "hidCapture":{"enabled":true,"textPasteMode":1,"mouseSamplingInterval":3}}})",
         [](const ZocSettings& s) {
             // When both places hold a value, the general section's hidCapture.* keys win: enabled
             // false and textPasteMode 2 come from general.
             EXPECT_FALSE(s.hidCapture.enabled);
             EXPECT_EQ(s.hidCapture.textPasteMode, 2);
             // Keys found only in the hidCapture section still apply next to the overridden ones.
             EXPECT_EQ(s.hidCapture.mouseSamplingInterval, 3u);
         }},
        {"target keyboard layout", R"x({"settings":{"hidCapture":{"targetKeyboardLayout":"ch(fr)"}}})x",
         [](const ZocSettings& s) { EXPECT_EQ(s.hidCapture.targetKeyboardLayout, "ch(fr)"); }},
        // The name reaches the keymap compiler, which opens files by it.
        {"malformed target keyboard layout",
         R"x({"settings":{"hidCapture":{"targetKeyboardLayout":"../../../tmp/x(y)"}}})x",
         [](const ZocSettings& s) { EXPECT_EQ(s.hidCapture.targetKeyboardLayout, ""); }},
        {"unsupported baud rate", R"({"settings":{"device":{"comm.baudRate":115200}}})",
         [](const ZocSettings& s) { EXPECT_EQ(s.device.comm.baudRate, 2000000u); }},
        {"supported baud rate", R"({"settings":{"device":{"comm.baudRate":1500000}}})",
         [](const ZocSettings& s) { EXPECT_EQ(s.device.comm.baudRate, 1500000u); }},
        {"USB serial routing without the feature bit",
         R"({"settings":{"toviConfig":{"features.enabledList":0,"features.vCommMode":1,"features.vTermMode":1}}})",
         [](const ZocSettings& s) {
             // With enabledList 0, the routing bit is missing, so both modes fall back to Disabled
             // even though 1 was given.
             EXPECT_EQ(s.toviConfig.features.vCommMode, ZoConfig::VPortMode::Disabled);
             EXPECT_EQ(s.toviConfig.features.vTermMode, ZoConfig::VPortMode::Disabled);
         }},
        {"USB serial routing with the feature bit",
         R"({"settings":{"toviConfig":{"features.enabledList":2,"features.vCommMode":1,"features.vTermMode":2}}})",
         [](const ZocSettings& s) {
             // enabledList 2 carries the routing bit, so the given modes 1 and 2 are kept.
             EXPECT_EQ(s.toviConfig.features.vCommMode, ZoConfig::VPortMode::UsbCdc);
             EXPECT_EQ(s.toviConfig.features.vTermMode, ZoConfig::VPortMode::SideUart);
         }},
        {"hotkeys: unknown ids ignored, modifiers unpacked",
         R"({"settings":{"hotKeys":{"hotkey.9.scanCode":4,"hotkey.3.scanCode":26,"hotkey.3.modifiers":16842752}}})",
         [](const ZocSettings& s) {
             // hotkey.9 names no known hotkey. It is ignored and the list keeps exactly seven
             // entries.
             EXPECT_EQ(s.hotKeys.size(), 7u);
             const ZocSettings::Hotkey& paste = s.hotKeys[3];
             EXPECT_EQ(paste.id, ZocSettings::Hotkey::PasteText);
             EXPECT_EQ(paste.scanCode, 26);
             // 16842752 is 0x01010000. The checks expect alt and gui set and ctrl and shift clear,
             // matching one byte per modifier.
             EXPECT_FALSE(paste.ctrl);
             EXPECT_FALSE(paste.shift);
             EXPECT_TRUE(paste.alt);
             EXPECT_TRUE(paste.gui);
         }},
        {"no settings member still validates", R"({"other":1})",
         [](const ZocSettings& s) { EXPECT_EQ(s.device.comm.baudRate, 2000000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from defaults, so no value leaks from one case into the next.
        ZocSettings::ResetForTesting();
        c.check(Load(c.text));
    }
}

TEST_F(ZocSettingsTest, LoggerLevelsLoadAndMissingOnesStay) {
    // Set before the load, and the file names no Audio level, so this level must survive the load.
    ZocLog::Audio().SetLevel(ZotLogger::Level::Error);
    Load(R"({"settings":{"logging":{"category.Application.level":1,"category.ToviDevice.level":7}}})");
    // 1 maps to Debug. The out-of-range 7 for ToviDevice is stored as given rather than being
    // rejected.
    EXPECT_EQ(ZocLog::Application().GetLevel(), ZotLogger::Level::Debug);
    EXPECT_EQ(int(ZocLog::ToviDevice().GetLevel()), 7); // used unchanged: drops every line
    EXPECT_EQ(ZocLog::Audio().GetLevel(), ZotLogger::Level::Error);
}

TEST_F(ZocSettingsTest, StartDefaultsNameTheUserFolders) {
    // The comment line is skipped, "$HOME" is expanded from the HOME set in SetUp, and the
    // absolute path is used as it stands. No XDG_DOWNLOAD_DIR entry is written.
    WriteTextFile(mFolder.File("user-dirs.dirs"), "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                  "XDG_VIDEOS_DIR=\"/srv/videos\"\n");
    AppTestLog log;
    // A folder given in the settings file wins over the user-dirs lookup.
    ZocSettings& s = Load(R"({"settings":{"path":{"downloadsFolder":"/mine"}}})");
    EXPECT_EQ(s.path.picturesFolder, "/home/tester/Bilder");
    EXPECT_EQ(s.path.videosFolder, "/srv/videos");
    EXPECT_EQ(s.path.downloadsFolder, "/mine");
    // No entry: warned, and the folder's usual name in the home folder.
    ZocSettings::ResetForTesting();
    // s still refers to Instance(), which keeps the same object across ResetForTesting.
    Load("{}");
    // With no XDG_DOWNLOAD_DIR entry the folder falls back to "Downloads" under HOME, and a
    // warning is logged.
    EXPECT_EQ(s.path.downloadsFolder, "/home/tester/Downloads");
    EXPECT_TRUE(log.Contains("[WRN] Application: Failed to get user downloads folder, error: "
                             "XDG_DOWNLOAD_DIR is not set in"));
}

TEST_F(ZocSettingsTest, UnparsableFileIsKeptBesideAndNotLost) {
    // The trailing comma makes this invalid JSON.
    const std::string broken = "{\"settings\": {\"device\": {\"comm.baudRate\": 921600,}}";
    AppTestLog log;
    ZocSettings& s = Load(broken);
    // A parse failure loads nothing from the file; 2000000 is the default baud rate.
    EXPECT_EQ(s.device.comm.baudRate, 2000000u);
    // The unparsable text is copied byte for byte beside the settings file before anything can
    // overwrite it.
    EXPECT_EQ(ReadTextFile(Path() + ".bad"), broken);
    EXPECT_TRUE(log.Contains("[WRN] Application: Failed to parse configuration file\n"));
    EXPECT_TRUE(log.Contains("Kept the unreadable settings file as " + Path() + ".bad"));

    ZocSettings::Finalize();
    // Parsing with exceptions off yields a discarded value on failure. After Finalize the settings
    // file holds valid JSON, and the unreadable copy is still there.
    EXPECT_FALSE(json::parse(ReadTextFile(Path()), nullptr, false).is_discarded());
    EXPECT_EQ(ReadTextFile(Path() + ".bad"), broken);

    // One copy: the newest unreadable file replaces an older one. Roots that
    // are not settings objects count as unreadable too.
    for (const std::string text : {"[1, 2]", "{\"settings\": 3}", "\xFF\xFE"}) {
        // No reset between loads. Each unreadable text overwrites the single ".bad" copy left by
        // the one before.
        Load(text);
        EXPECT_EQ(ReadTextFile(Path() + ".bad"), text);
    }
}

TEST_F(ZocSettingsTest, WrongTypedKeysKeepTheirValueAndAreNamed) {
    AppTestLog log;
    // Each wrong value is rejected on its own while the valid keys beside it still load.
    ZocSettings& s = Load(R"({"settings":{
        "device":{"comm.baudRate":"fast","video.refreshRate":30,"video.frameWidth":1e3,
                  "tovi.names":{"a1":"one","b2":5},"audio.mute":1},
        "general":{"mouseJiggle.step":3000000000},
        "update":{"embed.promptedVersion.currentMajor":-1,"embed.promptedVersion.currentMinor":65535},
        "toviConfig":{"features.vCommMode":256},
        "hotKeys":{"hotkey.2.scanCode":null},
        "toolbar":[],
        "gui":7}})");
    // "fast" is text, not a number, so the default 2000000 stays.
    EXPECT_EQ(s.device.comm.baudRate, 2000000u);
    EXPECT_EQ(s.device.video.refreshRate, 30);
    // 1e3 is parsed as a floating-point number, which a whole-number key rejects even though its
    // value is whole. The default 1920 stays.
    EXPECT_EQ(s.device.video.frameWidth, 1920);
    // Inside the names object only the entry with a non-text value is dropped; "a1" is kept.
    EXPECT_EQ(s.device.tovi.names, (std::map<std::string, std::string>{{"a1", "one"}}));
    // 1 is a number, not a JSON boolean, so mute keeps its default of false.
    EXPECT_FALSE(s.device.audio.mute);
    // 3000000000 is rejected as out of range and the default 5 stays.
    EXPECT_EQ(s.general.mouseJiggle.step, 5);
    // -1 falls below the lower bound of 0. The 65535 given for currentMinor on the next line is
    // accepted.
    EXPECT_EQ(s.update.embed.promptedVersion.currentMajor, 0);
    EXPECT_EQ(s.update.embed.promptedVersion.currentMinor, 65535);
    EXPECT_EQ(s.toviConfig.features.vCommMode, ZoConfig::VPortMode::Disabled);
    EXPECT_EQ(s.hotKeys[2].scanCode, 9);
    // A toolbar section that is an array is skipped as a whole, so its defaults stay.
    EXPECT_TRUE(s.toolbar.gpioButtonOnToolbar);
    // Each rejected key is named in a warning, using its section and dotted key. The leading
    // fragments also pin part of the reason text.
    for (const char* key :
         {"device.comm.baudRate: expected a whole number from 0", "device.video.frameWidth",
          "device.tovi.names.b2: expected a text", "device.audio.mute: expected true or false",
          "general.mouseJiggle.step", "update.embed.promptedVersion.currentMajor",
          "toviConfig.features.vCommMode", "hotKeys.hotkey.2.scanCode", "settings.gui"})
        EXPECT_TRUE(log.Contains(std::string("[WRN] Application: Ignoring settings key ") + key)) << key;
    EXPECT_TRUE(log.Contains("Ignoring settings section toolbar: expected an object"));
    // A key that loaded correctly produces no warning at all.
    EXPECT_FALSE(log.Contains("video.refreshRate"));
    // Not a parse failure: nothing is set aside.
    EXPECT_FALSE(std::filesystem::exists(Path() + ".bad"));
}

TEST_F(ZocSettingsTest, FinalizeReplacesTheFileWhole) {
    // Finalize writes nothing until Initialize has named a file.
    ZocSettings::Finalize(); // before Initialize: nothing
    EXPECT_FALSE(std::filesystem::exists(Path()));

    Load(R"({"settings":{"device":{"comm.baudRate":921600}}})");
    const std::string before = ReadTextFile(Path());
    // The temporary file cannot be made: the old file stays as it was.
    std::filesystem::create_directory(Path() + ".tmp");
    AppTestLog log;
    // Saving goes through Path() + ".tmp". A directory at that name makes the temporary file fail,
    // the error is logged, and the existing file keeps its exact content.
    ZocSettings::Finalize();
    EXPECT_EQ(ReadTextFile(Path()), before);
    EXPECT_TRUE(log.Contains("[ERR] Application: Failed to save settings to " + Path() + ".tmp"));

    std::filesystem::remove(Path() + ".tmp");
    ZocSettings::Finalize();
    // A successful save leaves no temporary file behind, and the value loaded earlier is written
    // out again.
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
    EXPECT_EQ(json::parse(ReadTextFile(Path()))["settings"]["device"]["comm.baudRate"], 921600);
}

TEST_F(ZocSettingsTest, GuiTextAndColorThemeUseTheGuiContext) {
    // Without a context the text is carried through unchanged.
    const std::string ini = "[Window][Tovi]\nPos=10,20\nSize=300,200\nCollapsed=0\n\n";
    nlohmann::json file = {{"settings", {{"gui", ini}}}};
    // Without an ImGui context the gui text is stored exactly as loaded.
    ZocSettings& s = Load(file.dump());
    EXPECT_EQ(s.gui, ini);
    // Without a context only the index is stored; no style is touched.
    ZocSettings::Appearance::SetColorThemeByIndex(2);
    EXPECT_EQ(s.appearance.colorTheme, 2);

    ImGuiContext* context = ImGui::CreateContext();
    // A null IniFilename keeps ImGui from reading or writing an ini file of its own, so the gui
    // text comes only from the settings.
    ImGui::GetIO().IniFilename = nullptr;
    ZocSettings::ResetForTesting();
    Load(file.dump());
    // With a context, SaveToText takes the gui text from ImGui, which may reformat it. Only the
    // presence of the loaded window section is checked.
    EXPECT_NE(
        json::parse(s.SaveToText())["settings"]["gui"].get<std::string>().find("[Window][Tovi]\nPos=10,20\n"),
        std::string::npos);

    ImGuiStyle& style = ImGui::GetStyle();
    ZocSettings::Appearance::SetColorThemeByIndex(2);
    // Theme index 2 sets these background colours. The exact red components are checked.
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_WindowBg].x, 0.90f);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_PopupBg].x, 0.94f);
    ZocSettings::Appearance::SetColorThemeByIndex(1);
    ImVec4 dark = style.Colors[ImGuiCol_Text];
    // The alpha is lowered here so the next call can be seen restoring it.
    style.Colors[ImGuiCol_WindowBg].w = 0.5f;
    ZocSettings::Appearance::SetColorThemeByIndex(9); // keeps the colours, backgrounds opaque
    EXPECT_EQ(s.appearance.colorTheme, 9);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].x, dark.x);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_WindowBg].w, 1.0f);
    EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_PopupBg].w, 1.0f);
    ImGui::DestroyContext(context);
}

TEST_F(ZocSettingsTest, FilesAreMadePrivateAndNeverThroughASymlink) {
    namespace fs = std::filesystem;
    const std::string victim = mFolder.File("victim");
    WriteTextFile(victim, "precious");
    // A symlink planted where the copy of an unparsable file goes.
    fs::create_symlink(victim, Path() + ".bad");
    // Loading unparsable text must replace the planted symlink instead of writing through it, so
    // the file it points at stays untouched.
    Load("{broken");
    EXPECT_EQ(ReadTextFile(victim), "precious");
    // The ".bad" path is now a regular file holding the unparsable text.
    EXPECT_FALSE(fs::is_symlink(Path() + ".bad"));
    EXPECT_EQ(ReadTextFile(Path() + ".bad"), "{broken");

    // And where the temporary file of a save goes.
    fs::create_symlink(victim, Path() + ".tmp");
    // The save must not write through the ".tmp" symlink either, and the symlink is gone
    // afterwards.
    ZocSettings::Finalize();
    EXPECT_EQ(ReadTextFile(victim), "precious");
    EXPECT_FALSE(fs::exists(Path() + ".tmp"));
    // Both the saved settings file and the unreadable copy end up readable and writable by the
    // owner only, mode 0600.
    for (const std::string& file : {Path(), Path() + ".bad"})
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
}

TEST_F(ZocSettingsTest, AFileThatCannotBeReadIsNeverReplacedByDefaults) {
    namespace fs = std::filesystem;
    // A FIFO would also block a plain read; as root, permissions do not stop reading.
    ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0);
    AppTestLog log;
    // Opening a FIFO for reading would block. Initialize instead logs that it cannot read the
    // file.
    ZocSettings::Initialize(Path());
    EXPECT_TRUE(log.Contains("[WRN] Application: Cannot read the settings file " + Path()));
    ZocSettings::Finalize();
    // A file that could not be read is never overwritten, so Finalize leaves the FIFO in place.
    EXPECT_TRUE(fs::is_fifo(Path()));
    fs::remove(Path());

    // Root reads files whatever their permissions, so this part only runs for other users.
    if (getuid() != 0) {
        ZocSettings::ResetForTesting();
        WriteTextFile(Path(), R"({"settings":{"device":{"comm.baudRate":921600}}})");
        // With no permissions the file cannot be read. The check after Finalize shows its content
        // was not replaced by defaults.
        fs::permissions(Path(), fs::perms::none);
        ZocSettings::Initialize(Path());
        ZocSettings::Finalize();
        fs::permissions(Path(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(json::parse(ReadTextFile(Path()))["settings"]["device"]["comm.baudRate"], 921600);
    }
}

TEST_F(ZocSettingsTest, GuiTextDropsOnlyTheSectionsTheGuiLibraryWouldMishandle) {
    const std::string window = "[Window][Tovi]\nPos=10,20\nSize=300,200\n\n";
    // One input text and the text SanitizeGuiIni must return for it.
    const struct {
        std::string in, out;
    } cases[] = {
        {window, window},
        {"[Table][0x1234,-2]\nColumn 0 Width=10\n" + window, window},
        {window + "[Table][0x1234,65]\nColumn 0 Width=10\n", window},
        {window + "[Table][0x1234,2147483647]\n", window},
        {"[Table][0xABCD,3]\nColumn 0 Width=10\n" + window,
         "[Table][0xABCD,3]\nColumn 0 Width=10\n" + window},
        // A malformed header does not end the dropped section; a well-formed one does.
        {"[Table][0x1,0]\n[bad\nColumn 0\n[Window][A]\nPos=1,1\n", "[Window][A]\nPos=1,1\n"},
        {"[Table][0x1,-1]\r\nx\r\n[Window][A]\r\n", "[Window][A]\r\n"},
        {std::string("[Window][A]\0\n", 13), "[Window][A]\n"},
    };
    // The cases show Table sections with a second number of 0, -1, -2, 65 or 2147483647 being
    // dropped, while 3 is kept. A dropped section runs until the next well-formed header. CR LF
    // line ends are kept, and the NUL byte is removed.
    for (const auto& c : cases) {
        EXPECT_EQ(ZocSettings::SanitizeGuiIni(c.in), c.out) << c.in;
        // Sanitizing an output again must change nothing.
        EXPECT_EQ(ZocSettings::SanitizeGuiIni(c.out), c.out) << c.out;
    }

    // The text that crashed the GUI library at every start.
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    // With a context present, this text goes to ImGui only after sanitizing.
    ZocSettings& s = Load(nlohmann::json{{"settings", {{"gui", "[Table][0x1234,-2]\n" + window}}}}.dump());
    // The offending Table section is gone from the stored text, and the window section also comes
    // back through ImGui on save.
    EXPECT_EQ(s.gui, window);
    EXPECT_NE(json::parse(s.SaveToText())["settings"]["gui"].get<std::string>().find("[Window][Tovi]"),
              std::string::npos);
    ImGui::DestroyContext(context);
}

} // namespace
