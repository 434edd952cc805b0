/*
 * Paces SDL input to the GUI through Push and BeginFrame, each given a Deliver callback. The first
 * key change goes out at once. Later key changes are held and released one per BeginFrame, in
 * arrival order. Text typed before a held key goes out with it, repeats join the current frame,
 * and clicks wait behind earlier keys. The field test checks that quick press and release pairs
 * each reach an ImGui text field.
 */
#include "ui/ZocGuiKeyQueue.h"

#include "GuiFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Only the type, scancode and repeat flag are set; the rest stays zero.
SDL_Event Key(bool down, SDL_Scancode code, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = code;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

SDL_Event Text(char c) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The zeroed event leaves a NUL after the one character.
    event.text.text[0] = c;
    return event;
}

SDL_Event Click(bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    return event;
}

// What reached the GUI, frame by frame: "+A" a press, "-A" a release, "'c'" text.
struct Log {
    // The log begins with one entry for what arrives before the first BeginFrame; deliver always
    // appends to the last entry.
    std::vector<std::string> frames{""}; // the frame to begin next first
    ZocGuiKeyQueue::Deliver deliver = [this](const SDL_Event& e) {
        if (e.type == SDL_TEXTINPUT)
            frames.back() += "'" + std::string(e.text.text) + "'";
        else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
            frames.back() += e.type == SDL_MOUSEBUTTONDOWN ? "click+" : "click-";
        else
            frames.back() +=
                (e.type == SDL_KEYDOWN ? "+" : "-") + std::string(SDL_GetScancodeName(e.key.keysym.scancode));
    };
};

TEST(GuiKeyQueueTest, OneKeyChangeAFrameInOrder) {
    const SDL_Scancode a = SDL_SCANCODE_A, b = SDL_SCANCODE_B, bs = SDL_SCANCODE_BACKSPACE;
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<std::string> frames; // what each frame began with
    } cases[] = {
        {"a press alone", {Key(true, a)}, {"+A", ""}},
        {"press and release in one frame", {Key(true, a), Key(false, a)}, {"+A", "-A", ""}},
        {"two quick presses",
         {Key(true, bs), Key(false, bs), Key(true, bs), Key(false, bs)},
         {"+Backspace", "-Backspace", "+Backspace", "-Backspace", ""}},
        {"two keys", {Key(true, a), Key(true, b)}, {"+A", "+B", ""}},
        {"text before a key goes with it, text after it waits",
         {Text('a'), Text('b'), Key(true, bs), Text('c'), Key(false, bs)},
         {"'a''b'+Backspace", "'c'-Backspace", ""}},
        {"a click waits behind the keys before it",
         {Key(true, bs), Key(false, bs), Click(true), Click(false)},
         {"+Backspace", "-Backspace", "click+click-", ""}},
        {"repeats take no frame of their own",
         {Key(true, SDL_SCANCODE_LEFT), Key(true, SDL_SCANCODE_LEFT, true),
          Key(true, SDL_SCANCODE_LEFT, true)},
         {"+Left+Left+Left", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZocGuiKeyQueue queue;
        Log log;
        // All events are pushed first. For "press and release in one frame", +A goes out during
        // Push, the first BeginFrame releases -A, and the second releases nothing.
        for (const SDL_Event& e : c.events)
            queue.Push(e, log.deliver);
        while (log.frames.size() < c.frames.size()) {
            queue.BeginFrame(log.deliver);
            log.frames.emplace_back(); // the frame began: what comes next is the next one's
        }
        EXPECT_EQ(log.frames, c.frames);
        // Once the expected frames have run, nothing may remain held.
        EXPECT_FALSE(queue.HasHeld());
    }
}

// Press/release pairs sent back to back reach a text field once each.
class GuiKeyQueueFieldTest : public GuiFixture {};

TEST_F(GuiKeyQueueFieldTest, QuickBackspacesEachDeleteOneCharacter) {
    ImGuiIO& io = ImGui::GetIO();
    // Maps GUI keys to scancodes so KeysDown, indexed by scancode, drives the field.
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    ZocGuiKeyQueue queue;
    const ZocGuiKeyQueue::Deliver toGui = [&](const SDL_Event& e) {
        io.KeysDown[e.key.keysym.scancode] = e.type == SDL_KEYDOWN;
    };
    char text[32] = "abcd";
    auto frame = [&] {
        queue.BeginFrame(toGui);
        Frame([&] {
            ImGui::Begin("field");
            if (ImGui::IsWindowAppearing())
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##text", text, sizeof text);
            ImGui::End();
        });
    };
    // The first frames let the field appear and take keyboard focus.
    for (int i = 0; i < 3; ++i)
        frame();
    // Focusing selected the text: End first, as quick as the rest.
    queue.Push(Key(true, SDL_SCANCODE_END), toGui);
    queue.Push(Key(false, SDL_SCANCODE_END), toGui);
    for (int i = 0; i < 2; ++i) {
        queue.Push(Key(true, SDL_SCANCODE_BACKSPACE), toGui);
        queue.Push(Key(false, SDL_SCANCODE_BACKSPACE), toGui);
    }
    // End down goes out on Push. The five held changes need five frames, and six are run. Two
    // backspaces turn "abcd" into "ab".
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_STREQ(text, "ab");
}

} // namespace
