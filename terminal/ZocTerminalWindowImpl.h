#pragma once
#include "device/protocol/ZoMsg.h"
#include "terminal/Terminal.h"
#include "terminal/ZocSdlKey.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The terminal window's contents: the emulator on the target's serial console
// (VTermData messages), the status line, the typed bytes going back in
// messages of at most 256 bytes, the key translation and the window auto-size.
// Not thread-safe: ZocTerminalWindow serialises every call under its lock.
class ZocTerminalWindowImpl {
public:
    static constexpr size_t kMaxMessage = 256;

    // Sends one VTermData body; the channel's send ring unless replaced (tests).
    using Sender = std::function<bool(const uint8_t* bytes, size_t size)>;

    ZocTerminalWindowImpl();

    void HandleMessage(const ZoMsg::Head& head, const std::vector<uint8_t>& body);
    // A Tovi is connected and its terminal routing is the USB serial device or
    // the side UART.
    static bool CanUseConsole();
    // Up to 256 bytes of the emulator's output queue as one VTermData message.
    void DrainTerminalOutput();
    // One GUI window over the whole viewport of the current GUI context
    // (between its NewFrame and Render); `window` gets the auto-size (none when null).
    void Draw(const char* name, SDL_Window* window);
    // Key events go to the key translation of the current GUI context; true
    // when the event was consumed.
    bool ProcessSdlEvent(const SDL_Event& event);

    // The screen as text: each row without its trailing blanks, then "cursor ROW COL".
    std::string ScreenText() const;

    terminal::Terminal& terminal() { return mTerminal; }
    void SetSender(Sender sender) { mSender = std::move(sender); }

    // The size the drawing asks the OS window for when the screen's drawn
    // size changed, or false to leave the window as it is (the user may
    // have resized it).
    bool AutoSize(float contentWidth, float cursorHeight, int& width, int& height);

private:
    terminal::Terminal mTerminal;
    ZocSdlKey mKeys;
    Sender mSender;
    float mLastWidth = 0.0f;
    float mLastHeight = 0.0f;
};
