/*
 * Tests helpers of the application that need no window. It covers the rule that withholds some
 * keys from the GUI, the frame-time statistics, the video-versus-display size check, the globals'
 * starting values, and that stopping services with no window can be repeated.
 */
#include "app/ZocApplication.h"
#include "app/ZocGlobals.h"
#include "app/ZocServices.h"

#include <gtest/gtest.h>

namespace {
SDL_Event KeyEvent(uint32_t type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    return event;
}

// Turns on the three conditions the withheld keys need. The other fields keep their defaults,
// which the later cases treat as menu hidden, no demo window and no popup.
ZocApplication::GuiRoutingState Capturing() {
    ZocApplication::GuiRoutingState state;
    state.toviConnected = true;
    state.captureEnabled = true;
    state.fastKeyboardCapture = true;
    return state;
}
} // namespace

TEST(GuiRouting, CursorTabAndReturnKeysAreWithheldOnlyWhileTypedToTheTarget) {
    const SDL_Scancode withheld[] = {SDL_SCANCODE_RETURN,   SDL_SCANCODE_TAB,    SDL_SCANCODE_RIGHT,
                                     SDL_SCANCODE_LEFT,     SDL_SCANCODE_DOWN,   SDL_SCANCODE_UP,
                                     SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_RETURN2};
    for (SDL_Scancode code : withheld) {
        // Both key-down and key-up are expected to be withheld.
        EXPECT_TRUE(ZocApplication::IsWithheldFromGui(KeyEvent(SDL_KEYDOWN, code), Capturing())) << code;
        EXPECT_TRUE(ZocApplication::IsWithheldFromGui(KeyEvent(SDL_KEYUP, code), Capturing())) << code;
    }
    // Other keys and other events still reach the GUI.
    EXPECT_FALSE(ZocApplication::IsWithheldFromGui(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A), Capturing()));
    EXPECT_FALSE(ZocApplication::IsWithheldFromGui(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), Capturing()));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    EXPECT_FALSE(ZocApplication::IsWithheldFromGui(text, Capturing()));

    // Any one condition missing lets the key through.
    using State = ZocApplication::GuiRoutingState;
    struct Case {
        const char* name;
        void (*change)(State&);
    } cases[] = {
        {"not connected", [](State& s) { s.toviConnected = false; }},
        {"capture disabled", [](State& s) { s.captureEnabled = false; }},
        {"no fast capture", [](State& s) { s.fastKeyboardCapture = false; }},
        {"menu shown", [](State& s) { s.menuShown = true; }},
        {"demo window", [](State& s) { s.showGuiDemo = true; }},
        {"popup open", [](State& s) { s.anyPopupOpen = true; }},
    };
    // Each case starts from the full capturing state and removes one condition, so a failure names
    // the condition whose loss no longer lets Tab through.
    for (const Case& c : cases) {
        State state = Capturing();
        c.change(state);
        EXPECT_FALSE(ZocApplication::IsWithheldFromGui(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_TAB), state))
            << c.name;
    }
}

TEST(FrameStatistics, ReportsAfterMaxCountFramesThenUsesTenSecondsOfFrames) {
    ZocApplication::FrameStats stats;
    uint64_t min = 0, max = 0, average = 0;
    // Values 0 to 9, ten times each, sum to 450 over 100 frames; with a limit of 100, none of
    // these frames reports yet.
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE(stats.Add(uint64_t(i % 10), 60, min, max, average));
    ASSERT_TRUE(stats.Add(5, 60, min, max, average)); // count exceeds 100
    EXPECT_EQ(min, 0u);
    EXPECT_EQ(max, 9u);
    // The 101st frame reports: (450 + 5) / 101 = 4 in integer division, with min 0 and max 9.
    EXPECT_EQ(average, (45u * 10 + 5) / 101);
    // After the first report the limit becomes 600, ten seconds at the 60 frames per second passed
    // in. The count and the minimum start over.
    EXPECT_EQ(stats.maxCount, 600u);
    EXPECT_EQ(stats.count, 0u);
    EXPECT_EQ(stats.minMs, 1000u);
}

TEST(GlobalState, VideoLargerThanDisplayLeaves150PixelsOfHeight) {
    // The video fits only while the display height less 150 reaches it: 1230 - 150 = 1080 is not
    // larger, but 1229 - 150 = 1079 is.
    EXPECT_FALSE(ZocGlobals::IsVideoLargerThanDisplay(1920, 1080, 1920, 1230));
    EXPECT_TRUE(ZocGlobals::IsVideoLargerThanDisplay(1920, 1080, 1920, 1229));
    EXPECT_TRUE(ZocGlobals::IsVideoLargerThanDisplay(1920, 1080, 1920, 1200)); // 1080 > 1200 - 150
    EXPECT_TRUE(ZocGlobals::IsVideoLargerThanDisplay(1920, 1080, 1920, 1080));
    // Width alone decides here: 2560 is wider than 1920, while 1080 fits within 1440 - 150.
    EXPECT_TRUE(ZocGlobals::IsVideoLargerThanDisplay(2560, 1080, 1920, 1440));
    EXPECT_TRUE(ZocGlobals::IsVideoLargerThanDisplay(1920, 1080, 0, 0)); // display unknown
}

TEST(GlobalState, LoadValues) {
    EXPECT_TRUE(ZocGlobals::videoResizePending);
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    EXPECT_EQ(info.messageVersionMajor, 1);
    EXPECT_EQ(info.messageVersionMinor, 4);
    EXPECT_EQ(uint64_t(info.uid), 0u); // a copy: the field is packed
    EXPECT_FALSE(ZocGlobals::quitRequested);
}

TEST(GlobalState, FinalizeWithoutAWindowIsHarmlessAndRepeatable) {
    ZocServices::Stop();
    ZocServices::Stop();
    ZocServices::Destroy();
}
