#include "input/ZocHidCapture.h"

#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "input/ZocKeySender.h"
#include "input/ZocMacroUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace {
using Keys = std::array<uint8_t, 6>;

// The capture with its reports, clock, keyboard state and grabs in memory.
class HidCaptureTest : public ::testing::Test {
public:
    void SetUp() override {
        saved = ZocSettings::Instance();
        InstallIo();
        ZocGlobals::toviConnected = true;
    }
    void InstallIo() {
        ZocHidCapture::Reset();
        ZocHidCapture::Io& io = ZocHidCapture::GetIo();
        io.sendKeyboard = [this](const ZoMsg::Body::Keyboard& r) { keyboard.push_back(r); };
        io.sendMouse = [this](const ZoMsg::Body::Mouse& r) { mouse.push_back(r); };
        io.now = [this] { return now; };
        io.isKeyDown = [this](int scancode) { return down.count(scancode) > 0; };
        io.setMouseCaptured = [this](bool on) {
            mouseCaptured = on && mouseCaptureWorks;
            return mouseCaptureWorks || !on;
        };
        io.setKeyboardGrabbed = [this](bool on) {
            keyboardGrabbed = on;
            return true;
        };
        io.workAreaTop = [] { return 20.0f; };
    }
    void TearDown() override {
        ZocHidCapture::Reset();
        ZocGlobals::toviConnected = false;
        ZocSettings::Instance() = saved;
    }

    void Capture() {
        ZocGlobals::hidCaptureActive = true;
        now = 10000;
    }
    static SDL_Event Key(bool isDown, int scancode, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = isDown ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = SDL_Scancode(scancode);
        e.key.keysym.mod = mod;
        return e;
    }
    // A key press as the capture sees it: SDL's keyboard state follows.
    void Press(int scancode, uint16_t mod = 0) {
        down.insert(scancode);
        ZocHidCapture::HandleEvent(Key(true, scancode, mod));
    }
    void Release(int scancode, uint16_t mod = 0) {
        down.erase(scancode);
        ZocHidCapture::HandleEvent(Key(false, scancode, mod));
    }
    static SDL_Event Button(bool isDown, int button, int y = 100) {
        SDL_Event e{};
        e.type = isDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = uint8_t(button);
        e.button.y = y;
        return e;
    }
    void Move(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        ZocHidCapture::HandleEvent(e);
    }
    static Keys KeysOf(const ZoMsg::Body::Keyboard& r) {
        Keys keys;
        std::copy(std::begin(r.keys), std::end(r.keys), keys.begin());
        return keys;
    }
    static bool AllZero(const ZoMsg::Body::Keyboard& r) { return r.modifiers == 0 && KeysOf(r) == Keys{}; }
    static bool AllZero(const ZoMsg::Body::Mouse& r) {
        return r.buttons == 0 && r.x == 0 && r.y == 0 && r.wheel == 0 && r.hWheel == 0;
    }

    std::vector<ZoMsg::Body::Keyboard> keyboard;
    std::vector<ZoMsg::Body::Mouse> mouse;
    std::set<int> down;
    uint64_t now = 10000;
    bool mouseCaptureWorks = true;
    bool mouseCaptured = false;
    bool keyboardGrabbed = false;
    ZocSettings saved;
};

constexpr int A = 0x04, B = 0x05, C = 0x06;
} // namespace

TEST_F(HidCaptureTest, KeysTakeTheLowestFreeSlotAndASeventhIsIgnored) {
    Capture();
    Press(A);
    Press(B);
    Release(A);
    Press(C);
    ASSERT_EQ(keyboard.size(), 4u);
    EXPECT_EQ(KeysOf(keyboard[1]), (Keys{A, B, 0, 0, 0, 0}));
    EXPECT_EQ(KeysOf(keyboard[2]), (Keys{0, B, 0, 0, 0, 0}));
    EXPECT_EQ(KeysOf(keyboard[3]), (Keys{C, B, 0, 0, 0, 0}));

    for (int key : {0x07, 0x08, 0x09, 0x0A})
        Press(key);
    const Keys full{C, B, 0x07, 0x08, 0x09, 0x0A};
    EXPECT_EQ(KeysOf(keyboard.back()), full);
    Press(0x0B); // seventh: absent, and its release clears nothing
    EXPECT_EQ(KeysOf(keyboard.back()), full);
    Release(0x0B);
    EXPECT_EQ(KeysOf(keyboard.back()), full);
}

TEST_F(HidCaptureTest, KeysBeyondTheKeyboardPageAreIgnoredBothWays) {
    Capture();
    Press(A);
    const size_t sent = keyboard.size();
    // 0xE8 and SDL's media keys (258 = next track: its low byte is 0x02,
    // which the target would read as a key of its own).
    for (int scancode : {0xE8, 0xFF, 258, 0x1E8}) {
        Press(scancode);
        Release(scancode);
    }
    EXPECT_EQ(keyboard.size(), sent);
    EXPECT_EQ(KeysOf(ZocHidCapture::GetKeyboard()), (Keys{A, 0, 0, 0, 0, 0}));
}

TEST_F(HidCaptureTest, ModifierBytesFromSdlKeymod) {
    struct Case {
        uint16_t keymod;
        uint8_t expected;
    };
    const Case cases[] = {
        {KMOD_LSHIFT, 0x02},
        {KMOD_RSHIFT, 0x20},
        {KMOD_LCTRL, 0x01},
        {KMOD_RCTRL, 0x10},
        {KMOD_LALT, 0x04},
        {KMOD_RALT, 0x40},
        {KMOD_LGUI, 0x08},
        {KMOD_RGUI, 0x80},
        {KMOD_MODE, 0x40},
        {KMOD_NUM | KMOD_SCROLL, 0x00},
        // Caps Lock is the target's own state: it never turns into Shift.
        {KMOD_CAPS, 0x00},
        {KMOD_CAPS | KMOD_LSHIFT, 0x02},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZocHidCapture::ModifiersFromKeymod(c.keymod), c.expected) << "keymod " << c.keymod;
}

// The Caps Lock key reaches the target, which toggles its own Caps Lock; the
// letters then go with the real Shift state, so the two are not applied twice.
TEST_F(HidCaptureTest, CapsLockKeyIsForwardedAndLettersKeepTheRealShift) {
    Capture();
    Press(0x39, KMOD_CAPS);
    EXPECT_EQ(KeysOf(keyboard.back()), (Keys{0x39, 0, 0, 0, 0, 0}));
    EXPECT_EQ(keyboard.back().modifiers, 0x00);
    Release(0x39, KMOD_CAPS);
    Press(A, KMOD_CAPS);
    EXPECT_EQ(keyboard.back().modifiers, 0x00);
    Release(A, KMOD_CAPS);
    Press(0xE1, KMOD_CAPS | KMOD_LSHIFT); // Left Shift, then "a"
    Press(A, KMOD_CAPS | KMOD_LSHIFT);
    EXPECT_EQ(keyboard.back().modifiers, 0x02);
    EXPECT_EQ(KeysOf(keyboard.back()), (Keys{0xE1, A, 0, 0, 0, 0}));
}

TEST_F(HidCaptureTest, StaleKeysAreDroppedEveryTwoSecondsButNotTheKeyJustPressed) {
    Capture();
    Press(A);
    down.erase(A); // its key-up went to another window
    now += 2000;
    // The key of this event is already up in SDL's state (typed faster than
    // the loop polls): it still goes to the target.
    ZocHidCapture::HandleEvent(Key(true, B));
    EXPECT_EQ(KeysOf(keyboard.back()), (Keys{0, B, 0, 0, 0, 0}));
    now += 100; // no check within two seconds
    ZocHidCapture::HandleEvent(Key(true, C));
    EXPECT_EQ(KeysOf(keyboard.back()), (Keys{C, B, 0, 0, 0, 0}));
}

TEST_F(HidCaptureTest, LeftClickBelowTheMenuBarStartsCaptureAndIsNotForwarded) {
    ZocHidCapture::HandleEvent(Button(false, SDL_BUTTON_LEFT, 10)); // on the menu bar
    EXPECT_FALSE(ZocGlobals::hidCaptureActive);
    ZocHidCapture::HandleEvent(Button(false, SDL_BUTTON_RIGHT, 100));
    EXPECT_FALSE(ZocGlobals::hidCaptureActive);
    ZocHidCapture::HandleEvent(Button(false, SDL_BUTTON_LEFT, 100));
    EXPECT_TRUE(ZocGlobals::hidCaptureActive);
    EXPECT_TRUE(mouseCaptured);
    EXPECT_TRUE(keyboardGrabbed);
    EXPECT_TRUE(mouse.empty());
    EXPECT_TRUE(keyboard.empty());
}

TEST_F(HidCaptureTest, CaptureStaysOffWhenTheMouseCannotBeCaptured) {
    mouseCaptureWorks = false;
    AppTestLog log;
    ZocHidCapture::HandleEvent(Button(false, SDL_BUTTON_LEFT, 100));
    EXPECT_FALSE(ZocGlobals::hidCaptureActive);
    EXPECT_TRUE(log.Contains("Failed to set mouse capture mode"));
}

TEST_F(HidCaptureTest, LeavingCaptureReleasesEverythingOnTheTarget) {
    struct Case {
        const char* how;
        std::function<void(HidCaptureTest&)> leave;
    };
    const Case cases[] = {
        {"stop", [](HidCaptureTest&) { ZocHidCapture::StopCapture(); }},
        // Ctrl, then Alt: the release hotkey; Alt's key-down is not forwarded.
        {"hotkey", [](HidCaptureTest& t) { t.Press(0xE2, KMOD_LCTRL | KMOD_LALT); }},
        // A key-up lost to another window never leaves a key held.
        {"focus lost", [](HidCaptureTest&) { ZocHidCapture::OnFocusLost(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ZocHidCapture::StartCapture();
        Press(0xE0, KMOD_LCTRL);
        Press(A, KMOD_LCTRL);
        ZocHidCapture::HandleEvent(Button(true, SDL_BUTTON_LEFT));
        ASSERT_EQ(ZocHidCapture::GetHeldButtons(), 1);
        keyboard.clear();
        mouse.clear();
        c.leave(*this);
        EXPECT_FALSE(ZocGlobals::hidCaptureActive);
        EXPECT_FALSE(mouseCaptured);
        EXPECT_FALSE(keyboardGrabbed);
        ASSERT_EQ(keyboard.size(), 1u);
        EXPECT_TRUE(AllZero(keyboard[0]));
        ASSERT_EQ(mouse.size(), 1u);
        EXPECT_TRUE(AllZero(mouse[0]));
        EXPECT_EQ(ZocHidCapture::GetHeldButtons(), 0);
        // Nothing is forwarded afterwards.
        Release(A);
        ZocHidCapture::HandleEvent(Button(false, SDL_BUTTON_LEFT, 10));
        EXPECT_EQ(keyboard.size(), 1u);
        EXPECT_EQ(mouse.size(), 1u);
        down.clear();
    }
}

TEST_F(HidCaptureTest, ButtonsMap) {
    Capture();
    ZocHidCapture::HandleEvent(Button(true, SDL_BUTTON_LEFT));
    ZocHidCapture::HandleEvent(Button(true, SDL_BUTTON_MIDDLE));
    ZocHidCapture::HandleEvent(Button(true, SDL_BUTTON_RIGHT));
    ZocHidCapture::HandleEvent(Button(true, SDL_BUTTON_X1)); // not forwarded
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0].buttons, 0x01);
    EXPECT_EQ(mouse[1].buttons, 0x05);
    EXPECT_EQ(mouse[2].buttons, 0x07);
    ZocHidCapture::HandleEvent(Button(false, SDL_BUTTON_MIDDLE));
    EXPECT_EQ(mouse.back().buttons, 0x03);

    EXPECT_EQ(ZocHidCapture::GetMouse().wheel, 0);
}

// High-resolution wheels and touchpads send fractions of a step: they add up
// to whole steps instead of being dropped one event at a time.
TEST_F(HidCaptureTest, WheelFractionsAddUpToWholeSteps) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> events; // vertical, horizontal
        std::vector<std::pair<int, int>> reports;    // wheel, pan
    };
    const Case cases[] = {
        {"four quarter steps are one step", {{0.25f, 0}, {0.25f, 0}, {0.25f, 0}, {0.25f, 0}}, {{1, 0}}},
        {"the remainder is kept", {{0.7f, -0.6f}, {0.7f, -0.6f}, {0.7f, -0.6f}}, {{1, -1}, {1, 0}}},
        {"whole steps go at once, truncated", {{-2.7f, 1.2f}, {-0.3f, -0.2f}}, {{-2, 1}, {-1, 0}}},
        {"beyond one report is dropped", {{300.0f, -300.0f}, {0.5f, 0}}, {{127, -128}}},
    };
    for (const Case& c : cases) {
        InstallIo();
        Capture();
        ZocHidCapture::HandleEvent(Button(true, SDL_BUTTON_RIGHT));
        mouse.clear();
        for (auto [v, h] : c.events) {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.preciseY = v;
            e.wheel.preciseX = h;
            ZocHidCapture::HandleEvent(e);
        }
        std::vector<std::pair<int, int>> reports;
        for (const ZoMsg::Body::Mouse& m : mouse) {
            reports.emplace_back(m.wheel, m.hWheel);
            EXPECT_EQ(m.buttons, 0x02) << c.name;
        }
        EXPECT_EQ(reports, c.reports) << c.name;
        EXPECT_EQ(ZocHidCapture::GetMouse().wheel, 0) << c.name;
    }
}

TEST_F(HidCaptureTest, FastMotionIsCoalescedPerSamplingInterval) {
    Capture(); // defaults: 7 ms sampling, no rate check
    for (int i = 0; i < 10; ++i) {
        now += 2;
        Move(3, -1);
    }
    // Reports at 10002 (first event: long since the last), then every 7+ ms.
    int sumX = 0, sumY = 0;
    for (const auto& m : mouse) {
        sumX += m.x;
        sumY += m.y;
    }
    EXPECT_EQ(mouse.size(), 3u);
    ZocHidCapture::Tick(); // within the period: nothing more
    EXPECT_EQ(mouse.size(), 3u);
    now += 7;
    ZocHidCapture::Tick(); // what was held back goes out once the mouse rests
    EXPECT_EQ(mouse.size(), 4u);
    sumX += mouse.back().x;
    sumY += mouse.back().y;
    EXPECT_EQ(sumX, 30);
    EXPECT_EQ(sumY, -10);
}

TEST_F(HidCaptureTest, MotionBeyondOneReportTravelsTheWholeDistance) {
    Capture();
    Move(1, 0); // sent at once
    now += 1;
    Move(300, -200); // held back (within 7 ms)
    int x = 0, y = 0;
    for (int i = 0; i < 5; ++i) {
        now += 7;
        ZocHidCapture::Tick();
    }
    for (const auto& m : mouse) {
        EXPECT_GE(m.x, -128);
        x += m.x;
        y += m.y;
    }
    EXPECT_EQ(x, 301);
    EXPECT_EQ(y, -200);
    EXPECT_EQ(mouse[1].x, 127);
}

TEST_F(HidCaptureTest, RateAdaptiveSendingAndAZeroSamplingInterval) {
    auto& settings = ZocSettings::Instance().hidCapture;
    struct Case {
        uint32_t sampling, rateCheck, eventEveryMs;
        size_t reportsOf10;
    };
    const Case cases[] = {
        {7, 100, 20, 10}, // 50 events/s is below 1000/7: each one goes out
        {7, 0, 2, 3},     // fast: one report per 7 ms
        {0, 100, 1, 10},  // an interval of 0 sends everything (and divides by nothing)
        {0, 0, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampling << "/" << c.rateCheck << "/" << c.eventEveryMs);
        InstallIo();
        mouse.clear();
        settings.mouseSamplingInterval = c.sampling;
        settings.mouseRateCheckInterval = c.rateCheck;
        Capture();
        for (int i = 0; i < 10; ++i) {
            now += c.eventEveryMs;
            Move(1, 1);
        }
        EXPECT_EQ(mouse.size(), c.reportsOf10);
    }
}

TEST_F(HidCaptureTest, ReleaseHotkeyMatchesOnTheLastModifierAndOtherKeysWithIt) {
    Capture();
    Press(0xE0, KMOD_LCTRL); // Ctrl is forwarded (one modifier alone is no hotkey)
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_EQ(KeysOf(keyboard[0]), (Keys{0xE0, 0, 0, 0, 0, 0}));
    Press(0x1B, KMOD_LCTRL | KMOD_LALT); // Ctrl+Alt+X releases too
    EXPECT_FALSE(ZocGlobals::hidCaptureActive);
    EXPECT_TRUE(AllZero(keyboard.back()));
}

TEST_F(HidCaptureTest, SendHotkeyPressesModifiersThenKeyAndReleases) {
    ZocSettings::Hotkey release = *ZocSettings::Instance().FindHotkey(ZocSettings::Hotkey::ReleaseCapture);
    ZocHidCapture::SendHotkey(release);
    ASSERT_EQ(keyboard.size(), 2u);
    EXPECT_EQ(keyboard[0].modifiers, 0x05);
    EXPECT_EQ(KeysOf(keyboard[0]), (Keys{0xE0, 0xE2, 0, 0, 0, 0}));
    EXPECT_TRUE(AllZero(keyboard[1]));

    ZocSettings::Hotkey ctrlAltDel;
    ctrlAltDel.ctrl = ctrlAltDel.alt = true;
    ctrlAltDel.scanCode = 0x4C;
    ZocHidCapture::SendHotkey(ctrlAltDel);
    EXPECT_EQ(KeysOf(keyboard[2]), (Keys{0xE0, 0xE2, 0x4C, 0, 0, 0}));
}

TEST_F(HidCaptureTest, EachDefaultHotkeyActsOnceAndItsRepeatsAreConsumed) {
    int fullScreen = 0, avRecord = 0, paste = 0;
    ZocHidCapture::hooks.toggleFullScreen = [&] { ++fullScreen; };
    ZocHidCapture::hooks.toggleAvRecord = [&] { ++avRecord; };
    ZocHidCapture::hooks.pasteText = [&] { ++paste; };
    const bool toolbar = ZocGlobals::toolbarHidden, frames = ZocGlobals::showFrameCount;
    auto hit = [&](int scancode, uint16_t mod) {
        SDL_Event e = Key(true, scancode, mod);
        ZocHidCapture::HandleEvent(e);
        e.key.repeat = 1; // held down: the repeats do nothing more
        ZocHidCapture::HandleEvent(e);
        ZocHidCapture::HandleEvent(e);
    };
    Capture();
    const uint16_t cs = KMOD_LCTRL | KMOD_LSHIFT;
    hit(SDL_SCANCODE_F, cs);
    hit(SDL_SCANCODE_R, cs);
    hit(SDL_SCANCODE_V, cs);
    hit(SDL_SCANCODE_T, cs);
    hit(SDL_SCANCODE_F12, cs);
    EXPECT_EQ(fullScreen, 1);
    EXPECT_EQ(avRecord, 1);
    EXPECT_EQ(paste, 1);
    EXPECT_NE(bool(ZocGlobals::toolbarHidden), toolbar);
    EXPECT_NE(bool(ZocGlobals::showFrameCount), frames);
    EXPECT_TRUE(keyboard.empty()); // none of them reached the target
    hit(SDL_SCANCODE_LALT, KMOD_LCTRL | KMOD_LALT);
    EXPECT_FALSE(ZocGlobals::hidCaptureActive);
    ASSERT_EQ(keyboard.size(), 1u); // the release's all-zero report, once
    EXPECT_TRUE(AllZero(keyboard[0]));

    ZocGlobals::toviConnected = false; // paste needs a Tovi
    hit(SDL_SCANCODE_V, cs);
    EXPECT_EQ(paste, 1);
    ZocHidCapture::hooks = {};
    ZocGlobals::toolbarHidden = toolbar;
    ZocGlobals::showFrameCount = frames;
}

TEST_F(HidCaptureTest, NothingIsForwardedWhileATestRuns) {
    Capture();
    ZocGlobals::testRunning = true;
    Press(0xE2, KMOD_LCTRL | KMOD_LALT);
    Press(A);
    ZocGlobals::testRunning = false;
    EXPECT_TRUE(ZocGlobals::hidCaptureActive);
    EXPECT_TRUE(keyboard.empty());
}

// Passwords are typed and pasted: nothing of what goes to the target reaches
// the log, whatever its level (lengths and counts only).
TEST_F(HidCaptureTest, NothingTypedOrPastedReachesTheLog) {
    std::vector<std::pair<ZotLogger*, ZotLogger::Level>> levels;
    for (ZotLogger* logger : {&ZocLog::Application(), &ZocLog::Keyboard(), &ZocLog::Mouse()}) {
        levels.emplace_back(logger, logger->GetLevel());
        logger->SetLevel(ZotLogger::Level::Trace);
    }
    AppTestLog log;
    const std::string secret = "Zq9-Secret\xC3\xA9!"; // é has no key on a US keyboard
    for (const char* layout : {"us", "us(euro)"}) {   // the Tovi's typing, and typed here
        ZocHidCapture::GetIo().keyboardLayout = [layout] { return std::string(layout); };
        EXPECT_TRUE(ZocHidCapture::PasteText(secret.data(), secret.size()));
    }
    ZocSettings::Instance().macro.macro[0] = secret;
    ZocMacroUtils::SendMacro(0);
    ZocKeySender::WaitIdle();
    // Keys typed in capture: two that appear nowhere else (keypad keys).
    Capture();
    for (int usage : {0xC7, 0xD3}) {
        Press(usage, KMOD_LSHIFT);
        Release(usage, KMOD_LSHIFT);
    }
    const std::string lines = log.Since();
    for (auto& [logger, level] : levels)
        logger->SetLevel(level);
    EXPECT_FALSE(lines.empty());
    for (const char* part : {"Secret", "\xC3\xA9", "c7", "C7", "d3", "D3"})
        EXPECT_EQ(lines.find(part), std::string::npos) << part << " in\n" << lines;
}
