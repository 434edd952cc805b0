#include "app/ZocAction.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"

#include <gtest/gtest.h>

namespace {
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = ZocSettings::Instance();
        ZocAction::Clear();
        ZocAction::Initialize();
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
    EXPECT_EQ(ZocAction_KeyboardMacro::ShortenMacroText(std::string(30, 'x')), std::string(27, 'x') + "...");
}

TEST_F(ActionTest, FailedFullScreenSwitchChangesNothing) {
    // No window to switch: the flag, the check mark and the layout stay.
    ZocGlobals::videoResizePending = false;
    ZocAction::smOnFullScreen->OnClicked();
    ZocAction::DoActions();
    EXPECT_FALSE(ZocGlobals::fullScreen);
    EXPECT_FALSE(ZocAction::smOnFullScreen->IsChecked());
    EXPECT_FALSE(ZocGlobals::videoResizePending);
    ZocGlobals::videoResizePending = true;
}
