#pragma once
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "device/protocol/ZoMsg.h"

#include <SDL.h>

class ZocHidKeyMap;

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The operator's keyboard and mouse in the main window, turned into the
// Tovi's 8-byte keyboard and 5-byte mouse reports. One capture per process;
// everything runs on the main thread (SDL grabs must stay there), except the
// held-button mask, which the mouse jiggle reads from the timer thread.
class ZocHidCapture {
public:
    // Entry for every main-window event the loop passes on.
    static void HandleEvent(const SDL_Event& event);
    // Relative mouse mode and keyboard grab; false (logged) when the mouse
    // could not be captured.
    static bool StartCapture();
    // Releases everything on the target (all-zero reports) and on this side.
    static void StopCapture();
    // The main window lost the keyboard focus: a key-up may never come, so
    // the target gets all-zero reports and capture ends.
    static void OnFocusLost();
    // Once per loop iteration: sends motion held back by the coalescing
    // (or carried beyond one report's range) once its period has passed.
    static void Tick();

    // Sends `hotkey`'s keys to the target as one press and a release.
    static void SendHotkey(const ZocSettings::Hotkey& hotkey);
    // Sends the configured hotkey `id` (nothing for an unknown id).
    static void SendHotkey(int id);

    // Types the clipboard text (at most 1000 bytes, cut on a character
    // boundary) on the target, by the Tovi or by host typing as the text
    // paste mode and this machine's keyboard layout decide. Main thread.
    static void OnClipboardPaste();
    // Pastes `length` bytes of `text` the same way; false when nothing was
    // sent (empty text). `typed` gets the bytes actually taken.
    static bool PasteText(const char* text, size_t length, size_t* typed = nullptr);

    struct Keyboard {
        // Host typing of `length` bytes of UTF-8 text with `layout`.
        // Characters the layout has no key for are skipped: logged, and told
        // to the operator in one notice.
        static void SendStringToTovi(const ZocHidKeyMap& map, size_t length, const char* text);
    };
    // Runs the hotkey `id`; true when the key-down was consumed.
    static bool ProcessHotkey(int id);

    // Mouse buttons the operator holds on the target (any thread).
    static uint8_t GetHeldButtons() { return sHeldButtons.load(); }

    // SDL keymod to the HID modifier byte. Caps Lock changes nothing here:
    // its key is forwarded and the target applies its own Caps Lock state.
    static uint8_t ModifiersFromKeymod(uint16_t keymod);

    // Steps that belong to other subsystems, installed by the application.
    struct Hooks {
        std::function<void()> toggleFullScreen; // the full-screen action clicked
        std::function<void()> toggleAvRecord;   // the recording action clicked
        std::function<void()> copyScreenText;   // the screen-text action clicked
        std::function<void()> pasteText;        // clipboard text to the target (OnClipboardPaste when unset)
    };
    static inline Hooks hooks;

    // Where reports go and what the clock and keyboard say; replaced by tests.
    struct Io {
        std::function<void(const ZoMsg::Body::Keyboard&)> sendKeyboard;
        std::function<void(const ZoMsg::Body::Mouse&)> sendMouse;
        std::function<uint64_t()> now;                   // milliseconds
        std::function<bool(int scancode)> isKeyDown;     // the keyboard state now
        std::function<bool(bool on)> setMouseCaptured;   // relative mode; false on failure
        std::function<bool(bool on)> setKeyboardGrabbed; // false on failure
        std::function<float()> workAreaTop;              // top of the GUI's work area (below the menu bar)
        std::function<std::string()>
            keyboardLayout; // the target's layout name (unset: ZocHidKeyMap::LayoutInForce)
    };
    static Io& GetIo();
    // Back to the real SDL/channel I/O and an all-zero state (tests).
    static void Reset();

    // The current reports (tests, and the log).
    static const ZoMsg::Body::Keyboard& GetKeyboard();
    static const ZoMsg::Body::Mouse& GetMouse();

private:
    static bool HandleEvent_Mouse(const SDL_Event& event);
    static bool HandleEvent_Keyboard(const SDL_Event& event);
    static void OnMotion(float dx, float dy);
    static void SendMotion(uint64_t now);
    static void SendKeyboard(char tag, uint16_t keymod, int currentUsage);
    static void PushKeyboard(char tag, const ZoMsg::Body::Keyboard& report);
    static void PushMouse(char tag);
    static void ReleaseAll();

    static inline std::atomic<uint8_t> sHeldButtons{0};
};
