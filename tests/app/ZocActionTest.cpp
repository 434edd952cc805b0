/*
 * Tests the action table. Actions created with a callback are marked by clicks and run by
 * DoActions, and their enabled, shown, checked and tooltip states are read from ZocGlobals and
 * ZocSettings. All of this state is process-wide, so the fixture copies the settings before each
 * test and afterwards puts them and the globals it touches back. The last test connects a test
 * runner to the device hooks and checks that a stop of capture ends the run.
 */
#include "app/ZocActionTable.h"

#include "app/AppTestLog.h"
#include "app/ZocAction_KeyboardMacro.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/transport/ZocToviDevice.h"
#include "input/ZocTestRunner.h"

#include <gtest/gtest.h>

namespace {
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy by value; TearDown assigns it back so that one test's settings changes do not
        // reach later tests.
        saved = ZocSettings::Instance();
        ZocAction::Clear();
        // Clear followed by Initialize gives each test a fresh set of the static actions.
        ZocActionTable::Initialize();
    }
    void TearDown() override {
        ZocAction::Clear();
        ZocGlobals::hidCaptureActive = false;
        ZocGlobals::toviConnected = false;
        ZocGlobals::fullScreen = false;
        ZocGlobals::menuShown = false;
        ZocSettings::Instance() = saved;
    }
    ZocSettings saved;
};
} // namespace

TEST_F(ActionTest, PendingRunsOnceInListOrder) {
    std::vector<int> ran;
    auto first = ZocAction::Create("first", "", nullptr, nullptr, nullptr, [&] { ran.push_back(1); });
    auto second = ZocAction::Create("second", "", nullptr, nullptr, nullptr, [&] { ran.push_back(2); });
    second->OnClicked();
    first->OnClicked();
    first->OnClicked(); // a flag, not a counter
    ZocAction::DoActions();
    ZocAction::DoActions();
    // Actions run in creation order, not click order. Each pending action runs once across both
    // DoActions calls, even though first was clicked twice.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // The menu action toggles.
    ZocAction::smOnSideMenu->OnClicked();
    ZocAction::DoActions();
    EXPECT_TRUE(ZocGlobals::menuShown);
    ZocAction::smOnSideMenu->OnClicked();
    ZocAction::DoActions();
    EXPECT_FALSE(ZocGlobals::menuShown);
}

TEST_F(ActionTest, WhileCapturingOnlyTheTargetSideActionsStayEnabled) {
    ZocGlobals::toviConnected = true;
    ZocGlobals::hidCaptureActive = true;
    using A = ZocAction;
    for (const auto& action : {A::smOnFullScreen, A::smOnSideMenu, A::smOnSendHotkeyToTovi_CtrlAltDel,
                               A::smOnSendHotkeyToTovi_AltF4, A::smOnSendHotkeyToTovi_CommandQ,
                               A::smOnFitToVideoSize, A::smOnToviConnect, A::smOnClipboardPaste})
        EXPECT_FALSE(action->IsEnabled()) << action->tooltip;
    for (const auto& action :
         {A::smOnSendHotkeyToTovi_ReleaseCapture, A::smOnSendHotkeyToTovi_FullScreen,
          A::smOnSendHotkeyToTovi_PasteText, A::smOnSendHotkeyToTovi_AvRecord, A::smOnMouseJiggle})
        EXPECT_TRUE(action->IsEnabled()) << action->tooltip;
}

TEST_F(ActionTest, TooltipsFollowTheCheckedStateAndMacroTextIsShortened) {
    EXPECT_EQ(ZocAction::smOnFullScreen->GetTooltip(), "Switch to full screen mode");
    ZocGlobals::fullScreen = true;
    EXPECT_EQ(ZocAction::smOnFullScreen->GetTooltip(), "Leave full screen mode");
    EXPECT_EQ(ZocAction::smOnSideMenu->GetTooltip(), "Menu...");

    EXPECT_EQ(ZocAction_KeyboardMacro::ShortenMacroText(std::string(29, 'x')), std::string(29, 'x'));
    // 30 characters exceed the 29 kept whole above, so the result is 27 characters plus "...", 30
    // in all.
    EXPECT_EQ(ZocAction_KeyboardMacro::ShortenMacroText(std::string(30, 'x')), std::string(27, 'x') + "...");
    // Characters, not bytes: "é" is two bytes and is never split.
    std::string accents;
    for (int i = 0; i < 29; ++i)
        accents += "\xc3\xa9";
    EXPECT_EQ(ZocAction_KeyboardMacro::ShortenMacroText(accents), accents);
    // "a" and 29 two-byte characters make 30 characters. 27 are kept, "a" plus 26 accents, which
    // is 1 + 52 bytes, so the cut falls on a character boundary.
    EXPECT_EQ(ZocAction_KeyboardMacro::ShortenMacroText("a" + accents), "a" + accents.substr(0, 52) + "...");
}

TEST_F(ActionTest, FailedFullScreenSwitchChangesNothing) {
    // No window to switch: the flag, the check mark and the layout stay.
    ZocGlobals::videoResizePending = false;
    ZocAction::smOnFullScreen->OnClicked();
    ZocAction::DoActions();
    EXPECT_FALSE(ZocGlobals::fullScreen);
    EXPECT_FALSE(ZocAction::smOnFullScreen->IsChecked());
    // The flag cleared before the click stays false, so no layout was asked for.
    EXPECT_FALSE(ZocGlobals::videoResizePending);
    // Puts back the starting value, true, which GlobalState.LoadValues expects the globals to
    // hold.
    ZocGlobals::videoResizePending = true;
}

TEST_F(ActionTest, DeviceFeatureActionsFollowSettingsAndConnection) {
    using A = ZocAction;
    auto& settings = ZocSettings::Instance();
    struct Case {
        bool connected, atx, reset;
        ZoConfig::VPortMode vTerm;
        bool powerShown, resetShown, portsShown, terminalEnabled;
    };
    // Each row sets the connection, ATX control, its reset button and the terminal mode, then
    // gives the expected results. Reset is shown only with both ATX flags on, and the side ports
    // only while connected.
    const Case cases[] = {
        {false, false, false, ZoConfig::VPortMode::Disabled, false, false, false, false},
        {true, false, true, ZoConfig::VPortMode::UsbCdc, false, false, true, true},
        {true, true, false, ZoConfig::VPortMode::SideUart, true, false, true, true},
        {false, true, true, ZoConfig::VPortMode::Disabled, true, true, false, false},
    };
    for (const Case& c : cases) {
        ZocGlobals::toviConnected = c.connected;
        settings.atxControl.enabled = c.atx;
        settings.atxControl.resetButton = c.reset;
        settings.toviConfig.features.vTermMode = c.vTerm;
        const std::string where =
            "connected " + std::to_string(c.connected) + " atx " + std::to_string(c.atx);
        EXPECT_EQ(A::smOnAtxPower->IsShown(), c.powerShown) << where;
        EXPECT_EQ(A::smOnAtxReset->IsShown(), c.resetShown) << where;
        EXPECT_EQ(A::smOnToviSidePorts->IsShown(), c.portsShown) << where;
        // The terminal and file sharing actions are shown in every row; only the terminal's
        // enablement varies.
        EXPECT_TRUE(A::smOnTerminalWindow->IsShown()) << where;
        EXPECT_EQ(A::smOnTerminalWindow->IsEnabled(), c.terminalEnabled) << where;
        EXPECT_TRUE(A::smOnFileSharing->IsShown()) << where;
    }
    // The power action's label follows the power LED.
    ZocGlobals::atxPowerOn = true;
    EXPECT_EQ(A::smOnAtxPower->GetTooltip(), "Turn off ATX power");
    ZocGlobals::atxPowerOn = false;
    EXPECT_EQ(A::smOnAtxPower->GetTooltip(), "Turn on ATX power");
    // Opening dialogs is refused while capturing.
    ZocGlobals::hidCaptureActive = true;
    // The loop leaves the last row's settings, so power and reset are shown, yet all four refuse
    // while capture is active.
    for (const auto& action : {A::smOnAtxPower, A::smOnAtxReset, A::smOnToviSidePorts, A::smOnFileSharing})
        EXPECT_FALSE(action->IsEnabled()) << action->tooltip;
}

// A disconnect ends a test run (its action needs a connection, so nothing
// else could), and the run leaves all-zero reports behind.
TEST_F(ActionTest, DisconnectEndsATestRun) {
    TempFolder folder;
    // One test statement: a mouse packet with button 1 held.
    WriteTextFile(folder.File("t.json"), R"({"test_statements": [{"type": "mouse_packet", "button": 1}]})");
    auto runner = std::make_shared<ZocTestRunner>();
    std::vector<ZoMsg::Body::Mouse> mice;
    auto& io = runner->GetIo();
    io.sendKeyboard = [](const ZoMsg::Body::Keyboard&) {};
    io.sendMouse = [&](const ZoMsg::Body::Mouse& m) { mice.push_back(m); };
    io.notify = [](ZocTestRunner::Notice, const std::string&) {};
    // The timer stub schedules nothing, so the run advances only through the explicit SendEvent
    // call.
    io.startTimer = [](uint32_t, std::function<uint32_t()>) { return true; };
    io.stopTimer = [] {};
    io.stopCapture = [] {};
    io.testFilePath = [&] { return folder.File("t.json"); };
    // Published in ZocGlobals before starting, and reset at the end so that later tests see no
    // runner.
    ZocGlobals::testRunner = runner;
    ASSERT_TRUE(runner->StartTesting());
    runner->SendEvent();
    ASSERT_TRUE(ZocGlobals::testRunning);
    // Invokes the device layer's stop-capture hook directly rather than going through a real
    // device.
    ZocToviDevice::hooks.stopHidCapture();
    EXPECT_FALSE(ZocGlobals::testRunning);
    EXPECT_FALSE(runner->IsRunning());
    ASSERT_FALSE(mice.empty());
    // The last report sent has no buttons pressed, the all-zero report left behind.
    EXPECT_EQ(mice.back().buttons, 0);
    ZocGlobals::testRunner.reset();
}
