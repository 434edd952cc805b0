// The terminal window inside the real start-up and main loop, against an X
// server (ctest runs it on its own Xvfb): showing and hiding, data from the
// message channel, keys typed into the window, and which requests quit.
#include "app/ZocApplication.h"
#include "app/ZocGlobals.h"
#include "app/ZocServices.h"
#include "app/ZocSettings.h"
#include "device/protocol/FrameBytes.h"
#include "device/protocol/ZocToviMsg.h"
#include "terminal/ZocTerminalWindow.h"
#include "terminal/ZocTerminalWindowImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

// Each test in the suite shares one application, one main window and one terminal window.
// SetUpTestSuite builds them once, in this order: frameworks, application, main window. Each step
// is asserted, so a failure stops the rest. Window state carries over from test to test, so each
// test sets the visibility it needs through ShowTerminal.
class TerminalWindowLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name from here
        // on.
        char pattern[] = "/tmp/zt-termloop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        sDataHome = pattern;
        // Data the application writes goes into the temporary directory, which TearDownTestSuite
        // removes.
        setenv("XDG_DATA_HOME", pattern, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The bus address names a socket that nothing creates inside the new directory, so a
        // session bus connection cannot reach the user's desktop bus.
        const std::string bus = "unix:path=" + std::string(pattern) + "/no-session-bus";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        // Its own simulator registry (none there): no Tovi simulated by
        // anything else on the machine reaches the loop's device scan.
        setenv("ZT_SIM_REGISTRY", (std::string(pattern) + "/run").c_str(), 1);
        ASSERT_TRUE(ZocApplication::InitializeFrameworks());
        ASSERT_TRUE(ZocApplication::InitializeApplication());
        ASSERT_TRUE(ZocApplication::CreateMainWindow());
    }
    static void TearDownTestSuite() {
        // The data directory is removed only after services and the user interface are stopped.
        ZocServices::Stop();
        ZocApplication::ShutdownUserInterface();
        std::filesystem::remove_all(sDataHome);
    }
    // Tests that push a quit leave quitRequested true; resetting it keeps the next test from
    // seeing an old quit.
    void SetUp() override { ZocGlobals::quitRequested = false; }

    // Runs real loop iterations and checks done after each one, so at least one iteration runs.
    // Returns true as soon as done holds, or false once ms milliseconds have passed.
    template <typename Done> static bool LoopUntil(Done done, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ZocApplication::RunLoopIteration();
            if (done())
                return true;
        }
        return false;
    }
    static void LoopFor(int ms) {
        // The predicate is never true, so this always runs the full time, letting queued events,
        // drawing and auto-sizing settle.
        LoopUntil([] { return false; }, ms);
    }
    static void ShowTerminal(bool shown) {
        // OnToggleVisibility flips the state, so it is called only when the state differs; calling
        // it every time would hide a shown window.
        if (ZocTerminalWindow::IsShown() != shown)
            ZocTerminalWindow::OnToggleVisibility();
        ASSERT_EQ(ZocTerminalWindow::IsShown(), shown);
    }
    // A VTermData message as the Tovi sends it, through the channel's receive side.
    static void Receive(const std::string& text) {
        const auto frame = FrameBytes::MakeFrame(uint16_t(ZoMsg::Type::VTermData), 7,
                                                 FrameBytes::Bytes(text.begin(), text.end()));
        // The frame goes in through the same receive path as bytes read from the device.
        ZocToviMsg::GetInput().OnDataReceived(frame.data(), frame.size());
    }
    // Rows count from 1: the loop skips n-1 newlines. For "a\nb\nc", Row(2) starts at 2, stops at
    // the newline at 3, and gives "b".
    static std::string Row(int n) {
        const std::string text = ZocTerminalWindow::ScreenText();
        size_t start = 0;
        for (int i = 1; i < n; ++i)
            start = text.find('\n', start) + 1;
        return text.substr(start, text.find('\n', start) - start);
    }
    // SDL_PushEvent returns 1 on success; the event is only handled by a later RunLoopIteration.
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }
    static SDL_Event WindowEvent(uint32_t windowId, uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId;
        e.window.event = what;
        return e;
    }

    static inline std::string sDataHome;
};

// This relies on running before any test shows the terminal, since a window id of 0 means the
// window has not been created. A quit must not create it.
TEST_F(TerminalWindowLoop, QuitWithoutTheTerminalWindowQuits) {
    ASSERT_EQ(ZocTerminalWindow::GetWindowId(), 0u); // not created yet
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    EXPECT_TRUE(LoopUntil([] { return ZocGlobals::quitRequested.load(); }, 1000));
    EXPECT_EQ(ZocTerminalWindow::GetWindowId(), 0u);
}

TEST_F(TerminalWindowLoop, DataIsShownWhileTheWindowIsShownAndKeptWhileHidden) {
    ShowTerminal(true);
    LoopFor(100);
    // \x1b[2J clears the screen and \x1b[H homes the cursor; the colour codes leave no text
    // behind, so row 1 reads "login: ok".
    Receive("\x1b[2J\x1b[Hlogin: \x1b[32mok\x1b[0m");
    EXPECT_EQ(Row(1), "login: ok");

    ShowTerminal(false);
    Receive("\r\nwhile hidden");
    LoopFor(100);
    EXPECT_EQ(Row(2), ""); // dropped

    ShowTerminal(true);
    LoopFor(100);
    EXPECT_EQ(Row(1), "login: ok"); // the screen was kept
    // \r\n moves to the start of row 2, so the text lands there.
    Receive("\r\nafter");
    EXPECT_EQ(Row(2), "after");
}

TEST_F(TerminalWindowLoop, ItsCloseRequestHidesItAndQuitsNothing) {
    ShowTerminal(true);
    const uint32_t id = ZocTerminalWindow::GetWindowId();
    // The close event carries the terminal window's id, so the loop routes it to that window and
    // not to the main window.
    Push(WindowEvent(id, SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(LoopUntil([] { return !ZocTerminalWindow::IsShown(); }, 1000));
    LoopFor(100);
    EXPECT_FALSE(ZocGlobals::quitRequested);
    EXPECT_EQ(ZocTerminalWindow::GetWindowId(), id); // hidden, not destroyed
}

TEST_F(TerminalWindowLoop, QuitRequestsQuitWithTheTerminalWindowShownOrHidden) {
    // SDL turns SIGINT and SIGTERM into the same quit event.
    struct Case {
        bool shown;
        int signal; // 0: the window manager's quit event
    };
    // A signal of 0 pushes SDL_QUIT directly; the others are raised in the process.
    for (const Case c : {Case{true, 0}, Case{true, SIGTERM}, Case{false, SIGINT}, Case{true, SIGINT}}) {
        // The cases share one fixture, so the flag is reset for each case.
        ZocGlobals::quitRequested = false;
        ShowTerminal(c.shown);
        if (c.signal) {
            std::raise(c.signal);
        } else {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            Push(quit);
        }
        EXPECT_TRUE(LoopUntil([] { return ZocGlobals::quitRequested.load(); }, 1000)) << c.signal;
        EXPECT_EQ(ZocTerminalWindow::IsShown(), c.shown) << c.signal; // never toggled by a quit
    }
}

TEST_F(TerminalWindowLoop, KeysTypedIntoTheWindowLeaveAsVTermData) {
    ShowTerminal(true);
    std::mutex m;
    std::string sent;
    // The sender is swapped for a collector; sent is read and appended only under m.
    ZocTerminalWindow::Impl().SetSender([&](const uint8_t* bytes, size_t size) {
        std::lock_guard<std::mutex> lock(m);
        sent.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    });
    const uint32_t id = ZocTerminalWindow::GetWindowId();
    for (SDL_Keycode sym : {SDLK_l, SDLK_s}) {
        for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event key{};
            key.type = type;
            key.key.windowID = id;
            key.key.keysym.sym = sym;
            Push(key);
        }
    }
    // Return gets a key down only, and it maps to a single newline byte.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.sym = SDLK_RETURN;
    Push(key);
    EXPECT_TRUE(LoopUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return sent == "ls\n";
    }));
    // The sender lambda captures locals, so it is cleared before they go out of scope.
    ZocTerminalWindow::Impl().SetSender(nullptr);
}

TEST_F(TerminalWindowLoop, BoundsAreTheWindowsAndFontScaleApplies) {
    ShowTerminal(true);
    LoopFor(300); // auto-size to the 80 x 24 screen
    int x = -1, y = -1, w = -1, h = -1;
    ZocTerminalWindow::GetBounds(x, y, w, h);
    // These are lower bounds of 8 by 12 pixels per cell on an 80 by 24 screen.
    EXPECT_GT(w, 80 * 8);
    EXPECT_GT(h, 24 * 12);
    ZocTerminalWindow::OnFontScaleChanged(1.5f);
    LoopFor(300);
    int w2 = 0, h2 = 0;
    ZocTerminalWindow::GetBounds(x, y, w2, h2);
    // At scale 1.5 each side must grow by more than a quarter; for example, w = 700 needs w2 >
    // 875.
    EXPECT_GT(w2, w * 5 / 4); // grows with the font
    EXPECT_GT(h2, h * 5 / 4);
    // Restores the normal font scale.
    ZocTerminalWindow::OnFontScaleChanged(1.0f);
}

} // namespace
