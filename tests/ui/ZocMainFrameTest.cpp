#include "ui/ZocMainFrame.h"
#include "app/ZocActionTable.h"
#include "app/ZocGlobals.h"
#include "ui/GuiFixture.h"
#include "ui/ZocAction.h"
#include "ui/ZocMenu.h"
#include "ui/ZocUiWindowTitle.h"

#include <gtest/gtest.h>

TEST(MenuPlacementTest, StaysInsideTheViewport) {
    const ImVec2 viewportPos(0, 0), viewportSize(1280, 800), menu(200, 300);
    struct Case {
        ImVec2 anchor, expected;
    };
    const Case cases[] = {
        {{10, 20}, {10, 22}},     // room enough: anchor + offset
        {{1200, 20}, {1000, 22}}, // near the right edge: moves left
        {{10, 700}, {10, 400}},   // near the bottom: moves up
        {{100, 790}, {100, 490}},
    };
    for (const Case& c : cases) {
        const ImVec2 at = ZocMenu::Place(c.anchor, ImVec2(0, 2), menu, viewportPos, viewportSize);
        EXPECT_EQ(at.x, c.expected.x) << c.anchor.x << "," << c.anchor.y;
        EXPECT_EQ(at.y, c.expected.y) << c.anchor.x << "," << c.anchor.y;
    }
    // The first frame knows no menu size yet: anchor + offset.
    const ImVec2 first =
        ZocMenu::Place(ImVec2(1270, 790), ImVec2(0, 2), ImVec2(0, 0), viewportPos, viewportSize);
    EXPECT_EQ(first.x, 1270.0f);
    EXPECT_EQ(first.y, 792.0f);
}

TEST(MainFrameTest, ToolbarGrowthKeepsTheVideoAreaAndStatusLines) {
    ZocMainFrame::ToolbarSpace before, after;
    after.leading = ImVec2(0, 40);
    EXPECT_EQ(ZocMainFrame::ToolbarGrowth(before, after, true), 40);
    EXPECT_EQ(ZocMainFrame::ToolbarGrowth(before, after, false), 0);
    EXPECT_EQ(ZocMainFrame::ToolbarGrowth(after, before, true), -40);

    const char* text = nullptr;
    bool error = false;
    ASSERT_TRUE(ZocMainFrame::GetStatusLine(3, text, error));
    EXPECT_TRUE(error);
    ASSERT_TRUE(ZocMainFrame::GetStatusLine(0, text, error));
    EXPECT_FALSE(error);
    EXPECT_STREQ(text, "\xef\x81\x9a No Tovi detected.");
    EXPECT_FALSE(ZocMainFrame::GetStatusLine(7, text, error));
}

using SideMenuTest = GuiFixture;

// Choosing an item closes the menu and marks its action; hidden actions and
// the "Advanced" submenu (while disconnected) are not offered.
TEST_F(SideMenuTest, ChoosingAnItemClosesTheMenuAndMarksItsAction) {
    ZocAction::Clear();
    ZocActionTable::Initialize();
    // Connecting needs a Tovi found by discovery: a stand-in that is enabled.
    ZocAction::smOnToviConnect = ZocAction::Create("Connect to Tovi", "", nullptr, nullptr, nullptr, nullptr);
    // "Settings" would be the first line; this test clicks the connect line.
    ZocAction::smOnSettingsDialog->IsShown = [] { return false; };
    ZocGlobals::menuShown = true;
    ImGuiIO& io = ImGui::GetIO();
    auto item = [] { return ImGui::FindWindowByName("##SideMenu"); };
    // Frame 1: the menu appears at (100, 100).
    Frame([] { ZocMenu::ShowMenu(ImVec2(100, 100), ImVec2(0, 0)); });
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(WindowDrawn("##SideMenu"));
    // Click on its first line ("Connect to Tovi").
    const ImVec2 pos = item()->Pos;
    io.MousePos = ImVec2(pos.x + 30, pos.y + ImGui::GetStyle().WindowPadding.y + 4);
    for (bool down : {false, true, false}) {
        io.MouseDown[0] = down;
        Frame([] { ZocMenu::ShowMenu(ImVec2(100, 100), ImVec2(0, 0)); });
    }
    EXPECT_FALSE(ZocGlobals::menuShown);
    EXPECT_TRUE(ZocAction::smOnToviConnect->pending);
    ZocAction::smOnToviConnect->pending = false;
    ZocAction::Clear();
}

// Names cleared or the option turned off bring the plain title back.
TEST(WindowTitleTest, NamesOnlyWhileShownAndStored) {
    const std::map<std::string, std::string> named{{"0a1b", "Lab rack"}}, none;
    struct Case {
        bool shown;
        const std::map<std::string, std::string>& names;
        const char* id;
        std::string title;
    } cases[] = {
        {true, named, "0a1b", "Zorvane Tovi 0a1b - Lab rack"},
        {true, named, "ffff", "Zorvane Tovi ffff"},
        {true, none, "0a1b", "Zorvane Tovi"},
        {false, named, "0a1b", "Zorvane Tovi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZocUi::WindowTitle(c.shown, c.id, c.names), c.title) << c.shown << " " << c.id;
}
