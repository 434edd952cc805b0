#include "ui/ZocToolbar.h"
#include "app/ZocActionTable.h"
#include "app/ZocEvent.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "ui/GuiFixture.h"
#include "ui/ZocAction.h"
#include "ui/ZocToolbarImage.h"
#include "ui/ZocToolbarStretcher.h"
#include "ui/ZocUiTestMap.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {
using Rect = ZocToolbar::Rect;
const Rect kWork{0, 0, 1280, 800};

// Where each control of a control map's text was drawn: name -> x, y.
std::map<std::string, ImVec2> MapPositions(const std::string& text) {
    std::map<std::string, ImVec2> at;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        float x = 0, y = 0;
        std::getline(fields, name, '\t');
        fields >> x >> y;
        at[name] = ImVec2(x, y);
    }
    return at;
}
} // namespace

// The docking decision from where a drag left the toolbar (the size is the
// last frame's: a horizontal strip 1270 x 50, a vertical one 50 x 790).
TEST(ToolbarDockingTest, DragPositionDecidesOrientationAndEdge) {
    struct Case {
        const char* what;
        bool horizontal;
        Rect toolbar;
        bool wantHorizontal;
        int wantDock;
    };
    const Case cases[] = {
        {"stays at the top", true, {0, 0, 1270, 50}, true, ZocToolbar::Top},
        {"into the middle floats", true, {100, 300, 1270, 50}, true, ZocToolbar::Floating},
        {"to the bottom edge", true, {0, 760, 1270, 50}, true, ZocToolbar::Bottom},
        {"half past the left edge", true, {-700, 100, 1270, 50}, false, ZocToolbar::Left},
        {"half past the right edge", true, {700, 100, 1270, 50}, false, ZocToolbar::Right},
        // Sideways but too low for the strip's length: it stays a row.
        {"sideways near the bottom", true, {-700, 400, 1270, 50}, true, ZocToolbar::Floating},
        {"vertical stays left", false, {0, 0, 50, 790}, false, ZocToolbar::Left},
        {"vertical into the middle", false, {300, 5, 50, 790}, false, ZocToolbar::Floating},
        {"vertical half past the top", false, {300, -400, 50, 790}, true, ZocToolbar::Top},
        {"vertical half past the bottom", false, {300, 500, 50, 790}, true, ZocToolbar::Bottom},
    };
    for (const Case& c : cases) {
        const ZocToolbar::Docking d = ZocToolbar::DecideDocking(c.horizontal, c.toolbar, kWork);
        EXPECT_EQ(d.horizontal, c.wantHorizontal) << c.what;
        EXPECT_EQ(d.dock, c.wantDock) << c.what;
    }
}

TEST(ToolbarDockingTest, PlacementReservedSpaceAndHitTestFollowTheDock) {
    const Rect strip{0, 0, 1270, 50}, column{0, 0, 50, 790};
    // Docked: the edge's corner; floating: pulled back inside, one axis at a time.
    EXPECT_EQ(ZocToolbar::PlaceFor(ZocToolbar::Top, strip, kWork).y, 0.0f);
    EXPECT_EQ(ZocToolbar::PlaceFor(ZocToolbar::Bottom, strip, kWork).y, 750.0f);
    EXPECT_EQ(ZocToolbar::PlaceFor(ZocToolbar::Right, column, kWork).x, 1230.0f);
    const ImVec2 pulled = ZocToolbar::PlaceFor(ZocToolbar::Floating, {-30, 900, 400, 50}, kWork);
    EXPECT_EQ(pulled.x, 0.0f);
    EXPECT_EQ(pulled.y, 900.0f); // x first; y on a later frame
    const ImVec2 kept = ZocToolbar::PlaceFor(ZocToolbar::Floating, {200, 300, 400, 50}, kWork);
    EXPECT_EQ(kept.x, 200.0f);
    EXPECT_EQ(kept.y, 300.0f);

    struct Case {
        int dock;
        ImVec2 leading, trailing;
    };
    const Case spaces[] = {{ZocToolbar::Floating, {0, 0}, {0, 0}},
                           {ZocToolbar::Top, {0, 50}, {0, 0}},
                           {ZocToolbar::Left, {60, 0}, {0, 0}},
                           {ZocToolbar::Bottom, {0, 0}, {0, 50}},
                           {ZocToolbar::Right, {0, 0}, {60, 0}}};
    for (const Case& c : spaces) {
        const ZocToolbar::Space s = ZocToolbar::SpaceFor(c.dock, 60, 50);
        EXPECT_TRUE((s == ZocToolbar::Space{c.leading, c.trailing})) << "dock " << c.dock;
    }

    // Docked, the whole strip's band is the toolbar's; floating, its rectangle.
    EXPECT_TRUE(ZocToolbar::IsOnToolbar(ZocToolbar::Top, strip, 1279, 50));
    EXPECT_FALSE(ZocToolbar::IsOnToolbar(ZocToolbar::Top, strip, 10, 51));
    EXPECT_TRUE(ZocToolbar::IsOnToolbar(ZocToolbar::Right, {1230, 0, 50, 790}, 1231, 799));
    EXPECT_FALSE(ZocToolbar::IsOnToolbar(ZocToolbar::Right, {1230, 0, 50, 790}, 1229, 10));
    EXPECT_TRUE(ZocToolbar::IsOnToolbar(ZocToolbar::Floating, {200, 300, 400, 50}, 600, 350));
    EXPECT_FALSE(ZocToolbar::IsOnToolbar(ZocToolbar::Floating, {200, 300, 400, 50}, 601, 350));

    EXPECT_EQ(ZocToolbarStretcher::StretchedLength(1280, 500, 60), 720.0f);
    EXPECT_EQ(ZocToolbarStretcher::StretchedLength(400, 500, 60), 0.0f);
}

TEST(ToolbarDockingTest, SpaceEventCarriesBothSpacesAfterTheUserEventHeader) {
    const ZocToolbar::Space before{{0, 50}, {0, 0}}, after{{0, 0}, {61.5f, 0}};
    const SDL_Event event = ZocToolbar::MakeSpaceEvent(0x8123, before, after);
    EXPECT_EQ(event.type, 0x8123u);
    EXPECT_EQ(event.user.code, 0);
    ZocToolbar::Space b, a;
    ZocToolbar::ReadSpaceEvent(event, b, a);
    EXPECT_TRUE(b == before);
    EXPECT_TRUE(a == after);
}

TEST(ToolbarIconTest, TextureFollowsThemeAndCheckedImage) {
    // Light theme (2): as drawn; others inverted; the checked image only
    // when the button has one.
    EXPECT_EQ(ZocToolbarImage::TextureIndex(2, false, true), 0);
    EXPECT_EQ(ZocToolbarImage::TextureIndex(0, false, true), 1);
    EXPECT_EQ(ZocToolbarImage::TextureIndex(2, true, true), 2);
    EXPECT_EQ(ZocToolbarImage::TextureIndex(1, true, true), 3);
    EXPECT_EQ(ZocToolbarImage::TextureIndex(1, true, false), 1);
}

// The toolbar drawn on a window-less GUI context with the real action
// table, with SDL's event queue and timer for its events and menu timer.
class ToolbarTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_TIMER), 0) << SDL_GetError();
        if (ZocEvent::Type::ToolbarSpace == 0)
            ZocEvent::Type::ToolbarSpace = SDL_RegisterEvents(1);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        ZocAction::Clear();
        ZocActionTable::Initialize();
        ZocUiTestMap::SetPath("/dev/null");
        mSaved = ZocSettings::Instance().toolbar;
        ZocGlobals::toolbarHidden = false;
        ZocGlobals::menuShown = false;
    }
    void TearDown() override {
        ZocSettings::Instance().toolbar = mSaved;
        ZocUiTestMap::SetPath("");
        ZocAction::Clear();
        ZocGlobals::toolbarHidden = false;
        ZocGlobals::menuShown = false;
        SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_TIMER);
        GuiFixture::TearDown();
    }
    void Show(ZocToolbar& toolbar) {
        Frame([&] { toolbar.Show(); });
        mMap = ZocUiTestMap::PendingText();
        ZocUiTestMap::EndFrame();
    }
    // The controls of the last frame.
    std::map<std::string, ImVec2> MapPositions() const { return ::MapPositions(mMap); }
    // The spaces of the posted ToolbarSpace events, oldest first.
    std::vector<std::pair<ZocToolbar::Space, ZocToolbar::Space>> TakeSpaceEvents() {
        std::vector<std::pair<ZocToolbar::Space, ZocToolbar::Space>> out;
        SDL_PumpEvents();
        SDL_Event e;
        const Uint32 type = ZocEvent::Type::ToolbarSpace;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, type, type) == 1) {
            ZocToolbar::Space b, a;
            ZocToolbar::ReadSpaceEvent(e, b, a);
            out.emplace_back(b, a);
        }
        return out;
    }
    static SDL_Event Mouse(Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = int(x), e.motion.y = int(y);
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = int(x), e.button.y = int(y);
        }
        return e;
    }
    ZocSettings::Toolbar mSaved;
    std::string mMap;
};

TEST_F(ToolbarTest, OptionalButtonsComeAndGoAndTheFollowingIconsCloseUp) {
    ZocToolbar toolbar(40);
    ZocSettings::Instance().toolbar.ctrlAltDelButtonOnToolbar = false;
    Show(toolbar);
    Show(toolbar);
    auto at = MapPositions();
    ASSERT_TRUE(at.count("toolbar/paste"));
    ASSERT_TRUE(at.count("toolbar/camera"));
    ASSERT_TRUE(at.count("toolbar/screen_text"));
    EXPECT_TRUE(at.count("Menu")) << "the menu button is the map's \"Menu\"";
    EXPECT_FALSE(at.count("toolbar/ctrlaltdel"));
    const float step = toolbar.ItemOuterSize() + 2;
    EXPECT_FLOAT_EQ(at["toolbar/camera"].x - at["toolbar/paste"].x, step);
    // Docked at the top: a strip along the whole width, the settings
    // button at its far end.
    const Rect r = toolbar.GetRect();
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_GT(r.width, 1200.0f);
    EXPECT_GT(at["toolbar/settings"].x, 1100.0f);
    EXPECT_FLOAT_EQ(toolbar.GetOccupiedSpace(false).leading.y, r.height);

    ZocSettings::Instance().toolbar.ctrlAltDelButtonOnToolbar = true;
    ZocSettings::Instance().toolbar.pasteButtonOnToolbar = false;
    Show(toolbar);
    at = MapPositions();
    EXPECT_FALSE(at.count("toolbar/paste"));
    ASSERT_TRUE(at.count("toolbar/ctrlaltdel"));
    EXPECT_FLOAT_EQ(at["toolbar/camera"].x - at["toolbar/ctrlaltdel"].x, step);
}

TEST_F(ToolbarTest, HidingAndShowingPostTheStripAndItsReturn) {
    ZocToolbar toolbar(40);
    Show(toolbar);
    Show(toolbar);
    const float height = toolbar.GetRect().height;
    ASSERT_GT(height, 40.0f);
    EXPECT_TRUE(TakeSpaceEvents().empty());

    ZocGlobals::toolbarHidden = true;
    ZocGlobals::menuShown = true;
    Show(toolbar);
    auto events = TakeSpaceEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first.leading.y, height);
    EXPECT_TRUE(events[0].second == ZocToolbar::Space{});
    EXPECT_TRUE(toolbar.GetOccupiedSpace(false) == ZocToolbar::Space{});
    EXPECT_EQ(toolbar.GetOccupiedSpace(true).leading.y, height);
    EXPECT_FALSE(ZocGlobals::menuShown) << "no unseen menu while the toolbar is hidden";
    EXPECT_FALSE(toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 10, 10)));

    ZocGlobals::toolbarHidden = false;
    Show(toolbar);
    events = TakeSpaceEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].first == ZocToolbar::Space{});
    EXPECT_EQ(events[0].second.leading.y, height);
}

// Dragging by the handle, as the main loop hands the events over and the
// GUI moves the window: into the middle it floats, past the left edge it
// docks there as a column; each drop posts the change of space once.
TEST_F(ToolbarTest, DraggingTheHandleFloatsAndDocksAndPostsOnDrop) {
    ZocToolbar toolbar(40);
    ImGuiIO& io = ImGui::GetIO();
    Show(toolbar);
    Show(toolbar);
    const float height = toolbar.GetRect().height;
    const ImVec2 handle = MapPositions()["toolbar/dragger"];

    auto drag = [&](ImVec2 from, ImVec2 to) {
        io.MousePos = from;
        Show(toolbar); // hovered
        Show(toolbar);
        io.MouseDown[0] = true;
        EXPECT_TRUE(toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, from.x, from.y)));
        EXPECT_TRUE(toolbar.IsDragging());
        Show(toolbar);
        for (int i = 1; i <= 10; ++i) {
            io.MousePos =
                ImVec2(from.x + (to.x - from.x) * float(i) / 10, from.y + (to.y - from.y) * float(i) / 10);
            toolbar.HandleEvent(Mouse(SDL_MOUSEMOTION, io.MousePos.x, io.MousePos.y));
            Show(toolbar);
        }
        io.MouseDown[0] = false;
        toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONUP, to.x, to.y));
        EXPECT_FALSE(toolbar.IsDragging());
        Show(toolbar);
        Show(toolbar);
    };

    drag(ImVec2(handle.x + 4, handle.y + 10), ImVec2(handle.x + 300, handle.y + 300));
    EXPECT_EQ(toolbar.GetDockState(), ZocToolbar::Floating);
    EXPECT_TRUE(toolbar.IsHorizontal());
    EXPECT_TRUE(toolbar.GetOccupiedSpace(false) == ZocToolbar::Space{});
    auto events = TakeSpaceEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first.leading.y, height);
    EXPECT_TRUE(events[0].second == ZocToolbar::Space{});

    // From the floating strip's handle to half past the left edge.
    const Rect floating = toolbar.GetRect();
    const ImVec2 grip(floating.x + 6, floating.y + floating.height / 2);
    drag(grip, ImVec2(grip.x - floating.x - floating.width * 0.6f, 100));
    EXPECT_EQ(toolbar.GetDockState(), ZocToolbar::Left);
    EXPECT_FALSE(toolbar.IsHorizontal());
    const Rect column = toolbar.GetRect();
    EXPECT_EQ(column.x, 0.0f);
    EXPECT_LT(column.width, 60.0f);
    EXPECT_GT(column.height, 700.0f);
    events = TakeSpaceEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].first == ZocToolbar::Space{});
    EXPECT_EQ(events[0].second.leading.x, column.width);
}

// A click outside the open menu closes it 250 ms later, but only once a
// button-up armed the closing (the click that opened it does not count); a
// click on the menu itself (a submenu's title) leaves it open.
TEST_F(ToolbarTest, ClickOutsideTheOpenMenuClosesItAfterAQuarterSecond) {
    ZocToolbar toolbar(40);
    Show(toolbar);
    ZocGlobals::menuShown = true;
    toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 600, 500));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(ZocGlobals::menuShown) << "not armed yet";
    toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONUP, 600, 500));

    // The menu as drawn beside the toolbar: a click inside it.
    Show(toolbar);
    Show(toolbar);
    const ImGuiWindow* menu = ImGui::FindWindowByName("##SideMenu");
    ASSERT_NE(menu, nullptr);
    const ImVec2 inside(menu->Pos.x + 10, menu->Pos.y + 10);
    toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, inside.x, inside.y));
    toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONUP, inside.x, inside.y));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(ZocGlobals::menuShown) << "a click on the menu itself";

    EXPECT_FALSE(toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 600, 700))) << "below the strip";
    EXPECT_TRUE(ZocGlobals::menuShown);
    for (int i = 0; i < 100 && ZocGlobals::menuShown; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(ZocGlobals::menuShown);
}

// A close timer that fires before its id is handed back (a busy machine)
// leaves the next click outside able to close the menu again.
TEST_F(ToolbarTest, CloseTimerFiringAtOnceKeepsClosingWorking) {
    static int added = 0;
    ZocToolbar::sAddTimer = [](Uint32, SDL_TimerCallback callback, void* param) -> SDL_TimerID {
        callback(0, param);
        return SDL_TimerID(100 + ++added);
    };
    ZocToolbar toolbar(40);
    Show(toolbar);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ZocGlobals::menuShown = true;
        toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONUP, 600, 500)); // arms
        toolbar.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 600, 700));
        EXPECT_FALSE(ZocGlobals::menuShown);
    }
    EXPECT_EQ(added, 3);
    ZocToolbar::sAddTimer = &SDL_AddTimer;
}
