// The terminal window's contents without a window: key translation into the
// GUI's character queue, typed bytes leaving in messages of at most 256
// bytes, received data reaching the screen.
#include "app/ZocGlobals.h"
#include "terminal/ZocSdlKey.h"
#include "terminal/ZocTerminalWindowImpl.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test gets a fresh ImGui context with no platform backend. Building the font atlas lets
// NewFrame run, and a null IniFilename keeps ImGui from writing a settings file.
class TerminalWindowGui : public testing::Test {
protected:
    void SetUp() override {
        mContext = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(mContext); }

    // Runs one full GUI frame. Drawing is where the window takes the queued characters and hands
    // them to its sender.
    void frame(ZocTerminalWindowImpl& impl) {
        ImGui::NewFrame();
        impl.Draw("UART Terminal", nullptr);
        ImGui::Render();
    }

    ImGuiContext* mContext = nullptr;
};

// One SDL key event; mod defaults to no modifiers.
struct Key {
    bool down;
    SDL_Keycode sym;
    uint16_t mod = KMOD_NONE;
};

// A named sequence of key events and the exact bytes they must add to the character queue.
struct KeyCase {
    const char* name;
    std::vector<Key> keys;
    std::string bytes;
};

// Key downs produce bytes and key ups never do. Arrows, function keys and editing keys become
// escape sequences. The modifiers of the key down decide the byte: Ctrl released before C still
// gives ETX (0x03), and Shift released before B goes up gives "B".
const std::vector<KeyCase> kKeyCases = {
    {"a letter is sent once, on its key down", {{true, SDLK_a}}, "a"},
    {"the key up sends nothing", {{true, SDLK_a}, {false, SDLK_a}}, "a"},
    {"overlapping keystrokes keep the order they were pressed in",
     {{true, SDLK_t}, {true, SDLK_h}, {false, SDLK_h}, {false, SDLK_t}},
     "th"},
    {"Shift gives the capital", {{true, SDLK_a, KMOD_LSHIFT}, {false, SDLK_a, KMOD_LSHIFT}}, "A"},
    {"Caps Lock gives the capital", {{true, SDLK_a, KMOD_CAPS}}, "A"},
    {"Caps Lock and Shift give the small letter", {{true, SDLK_a, KMOD_CAPS | KMOD_RSHIFT}}, "a"},
    {"Ctrl+C is ETX only", {{true, SDLK_c, KMOD_LCTRL}, {false, SDLK_c, KMOD_LCTRL}}, "\x03"},
    {"Ctrl+[ is ESC", {{true, SDLK_LEFTBRACKET, KMOD_RCTRL}}, "\x1b"},
    {"Ctrl+space sends nothing", {{true, SDLK_SPACE, KMOD_LCTRL}, {false, SDLK_SPACE, KMOD_LCTRL}}, ""},
    {"Ctrl with a key that has no control code sends the key", {{true, SDLK_1, KMOD_LCTRL}}, "1"},
    {"Shift+1 is !", {{true, SDLK_1, KMOD_LSHIFT}}, "!"},
    {"Shift+space is space", {{true, SDLK_SPACE, KMOD_LSHIFT}}, " "},
    {"Shift map of a US layout",
     {{true, SDLK_BACKQUOTE, KMOD_LSHIFT},
      {true, SDLK_RIGHTBRACKET, KMOD_LSHIFT},
      {true, SDLK_SLASH, KMOD_LSHIFT},
      {true, SDLK_QUOTE, KMOD_LSHIFT}},
     "~}?\""},
    {"held Up repeats on every key down",
     {{true, SDLK_UP}, {true, SDLK_UP}, {false, SDLK_UP}},
     "\x1b[A\x1b[A"},
    {"modifiers do not change the arrows", {{true, SDLK_LEFT, KMOD_LCTRL | KMOD_LSHIFT}}, "\x1b[D"},
    {"special keys",
     {{true, SDLK_BACKSPACE},
      {true, SDLK_TAB},
      {true, SDLK_RETURN},
      {true, SDLK_KP_ENTER},
      {true, SDLK_ESCAPE},
      {true, SDLK_DELETE}},
     "\x08\x09\x0a\x0a\x1b\x7f"},
    {"function and editing keys",
     {{true, SDLK_F1}, {true, SDLK_F4}, {true, SDLK_INSERT}, {true, SDLK_HOME}, {true, SDLK_PAGEDOWN}},
     "\x1b[OP\x1b[OS\x1b[2~\x1b[1~\x1b[6~"},
    {"F5 sends nothing", {{true, SDLK_F5}, {false, SDLK_F5}}, ""},
    {"Ctrl let go before C is up still sent ETX",
     {{true, SDLK_LCTRL, KMOD_LCTRL}, {true, SDLK_c, KMOD_LCTRL}, {false, SDLK_LCTRL}, {false, SDLK_c}},
     "\x03"},
    {"the modifiers of the key down decide",
     {{true, SDLK_b, KMOD_LSHIFT}, {false, SDLK_LSHIFT}, {false, SDLK_b}, {true, SDLK_b}, {false, SDLK_b}},
     "Bb"},
    {"a held letter repeats", {{true, SDLK_x}, {true, SDLK_x}, {true, SDLK_x}, {false, SDLK_x}}, "xxx"},
};

TEST_F(TerminalWindowGui, KeysBecomeTheBytesOfAUsTerminal) {
    ZocTerminalWindowImpl impl;
    ImGuiIO& io = ImGui::GetIO();
    for (const KeyCase& c : kKeyCases) {
        // The queue is cleared per case so bytes from one case don't leak into the next.
        io.InputQueueCharacters.resize(0);
        for (const Key& k : c.keys) {
            SDL_Event e{};
            e.type = k.down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.sym = k.sym;
            e.key.keysym.mod = k.mod;
            // Every key event must report itself consumed, even ones that send nothing.
            EXPECT_TRUE(impl.ProcessSdlEvent(e)) << c.name;
        }
        std::string bytes;
        for (ImWchar ch : io.InputQueueCharacters)
            bytes += char(ch);
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST_F(TerminalWindowGui, TextInputIsConsumedWithoutTypingAndModifiersFollowTheKeys) {
    ZocTerminalWindowImpl impl;
    ImGuiIO& io = ImGui::GetIO();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "a");
    // Text input is consumed but adds no character, so a letter isn't typed twice next to its key
    // down.
    EXPECT_TRUE(impl.ProcessSdlEvent(text));
    EXPECT_EQ(io.InputQueueCharacters.Size, 0);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_LCTRL;
    key.key.keysym.mod = KMOD_LCTRL | KMOD_LGUI;
    // The GUI's Ctrl and Super flags follow the mod field of the key event, not the key itself.
    impl.ProcessSdlEvent(key);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeySuper);
    EXPECT_FALSE(io.KeyShift);
    key.type = SDL_KEYUP;
    key.key.keysym.mod = KMOD_NONE;
    impl.ProcessSdlEvent(key);
    EXPECT_FALSE(io.KeyCtrl);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(impl.ProcessSdlEvent(motion)); // for the GUI's platform backend
}

// 300 characters are queued before the first frame. Each later frame sends at most one message of
// up to 256 bytes: 256 first, then 300 - 256 = 44, then nothing. The bytes joined together equal
// the typed text, so order is kept and nothing is lost.
TEST_F(TerminalWindowGui, TypedBytesLeaveInMessagesOfAtMost256) {
    ZocTerminalWindowImpl impl;
    std::vector<size_t> sent;
    std::string bytes;
    impl.SetSender([&](const uint8_t* data, size_t size) {
        sent.push_back(size);
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    std::string typed;
    for (int i = 0; i < 300; ++i) {
        typed += char('a' + i % 26);
        ImGui::GetIO().AddInputCharacter(unsigned(typed.back()));
    }
    frame(impl); // typed during this frame: sent from the next one on
    EXPECT_TRUE(sent.empty());
    frame(impl);
    EXPECT_EQ(sent, std::vector<size_t>{256});
    frame(impl);
    EXPECT_EQ(sent, (std::vector<size_t>{256, 44}));
    frame(impl);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(bytes, typed);
}

TEST_F(TerminalWindowGui, ReceivedDataReachesTheScreenUpToTheHeadsSize) {
    ZocTerminalWindowImpl impl;
    // The text is 20 bytes: "login: " (7), "\x1b[31m" (5), "root" (4) and "\x1b[0m" (4).
    const std::string text = "login: \x1b[31mroot\x1b[0m";
    std::vector<uint8_t> body(text.begin(), text.end());
    ZoMsg::Head head{};
    head.type = uint16_t(ZoMsg::Type::VTermData);
    // A size of 15 lets through 7 + 5 + 3 bytes, ending at "roo".
    head.size = uint16_t(body.size() - 5); // a short head never lets more through
    impl.HandleMessage(head, body);
    EXPECT_EQ(impl.ScreenText().substr(0, 11), "login: roo\n");
    head.size = uint16_t(body.size() + 100); // nor a long one past the body
    // Only the 20 body bytes are used. The cursor stays after "roo", so the second copy follows on
    // the same row.
    impl.HandleMessage(head, body);
    EXPECT_EQ(impl.ScreenText().substr(0, 22), "login: roologin: root\n");
}

// The OS window follows the drawn screen both ways: wider when the target
// switches to 132 columns, narrower when it switches back.
TEST_F(TerminalWindowGui, WindowSizeFollowsTheScreenBothWays) {
    ZocTerminalWindowImpl impl;
    // The first frame gives the terminal its 80-column content width.
    frame(impl);
    const float narrow = float(impl.terminal().contentWidth());
    const std::string wide = "\x1b[?3h";
    ZoMsg::Head head{};
    head.size = uint16_t(wide.size());
    // The head type stays zero here, and the data still reaches the screen and widens it.
    impl.HandleMessage(head, std::vector<uint8_t>(wide.begin(), wide.end()));
    frame(impl);
    const float widened = float(impl.terminal().contentWidth());
    // 132 / 80 = 1.65, checked within 0.01.
    ASSERT_NEAR(widened / narrow, 132.0f / 80.0f, 0.01f);

    // A separate impl starts with no size history. Its first AutoSize reports a change, the same
    // width again reports none, and each change of width reports one with the window sized past or
    // under the wide content.
    ZocTerminalWindowImpl sizer;
    int width = 0, height = 0;
    ASSERT_TRUE(sizer.AutoSize(narrow, 400.0f, width, height));
    EXPECT_FALSE(sizer.AutoSize(narrow, 400.0f, width, height)); // unchanged: the user's size stays
    ASSERT_TRUE(sizer.AutoSize(widened, 400.0f, width, height));
    EXPECT_GT(float(width), widened);
    ASSERT_TRUE(sizer.AutoSize(narrow, 400.0f, width, height));
    EXPECT_LT(float(width), widened);
}

} // namespace
