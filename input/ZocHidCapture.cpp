/*
 * Turns main-window SDL events into keyboard and mouse reports for the target. The current reports
 * and the motion accumulators are file-wide state that every static method shares. HandleEvent is
 * the entry: hotkeys are checked on each key-down first, and a left-button release in the work
 * area starts capture. While capture is active, mouse events go to HandleEvent_Mouse and the rest
 * to HandleEvent_Keyboard. OnMotion sums motion, and SendMotion sends it at once or Tick sends it
 * later, depending on the measured event rate. Every report leaves through PushKeyboard or
 * PushMouse and the Io record, which tests replace and Reset restores.
 */
#include "input/ZocHidCapture.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "device/protocol/ZocToviMsg.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocHotkeys.h"
#include "input/ZocKeySender.h"
#include "input/ZocTextPaste.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// HID keyboard usages end at 0xE7 (Right GUI); SDL numbers media and other
// keys above that, which the Tovi's boot keyboard cannot send.
constexpr int kLastKeyboardUsage = 0xE7;
// Period of the check in SendKeyboard that drops keys the keyboard state no longer shows as held;
// after one check, the next report at least 2000 ms later checks again.
constexpr uint64_t kSyncKeysIntervalMs = 2000;

// The reports as last built: keyboard slots hold the keys held now, while the mouse deltas and
// wheel are set just before a send and zeroed again right after it.
ZoMsg::Body::Keyboard mKeyboard;
ZoMsg::Body::Mouse mMouse;

// Motion coalescing.
float s_motionX = 0, s_motionY = 0; // accumulated since the last motion report (with carried excess)
// Motion events counted since lastHzTimeMs; OnMotion turns them into the rate s_freq once per
// rate-check interval.
int32_t motion_count = 0;
uint64_t lastHzTimeMs = 0;
bool s_motionStarted = false;
// Measured motion events per second, compared in OnMotion with the rate that one report per
// sampling interval would give.
float s_freq = 0;
// Time of the last motion report, from which OnMotion and Tick measure the sampling interval.
uint64_t s_lastMotionSentTimeMs = 0;

// Wheel steps below one notch (high-resolution wheels, touchpads), kept until
// they add up to whole steps.
float s_wheelX = 0, s_wheelY = 0;

// Earliest time of the next held-key check in SendKeyboard; 0 makes the first keyboard report
// check.
uint64_t s_nextSyncKeysTicks = 0;

// Builds the production I/O: reports go through ZocKeySender, time is SDL's millisecond tick, and
// capture uses SDL relative mouse mode and the window keyboard grab. keyboardLayout stays unset,
// so pastes use ZocHidKeyMap::LayoutInForce.
ZocHidCapture::Io MakeRealIo() {
    ZocHidCapture::Io io;
    // In order with pastes and macros (one path for every report).
    io.sendKeyboard = [](const ZoMsg::Body::Keyboard& report) { ZocKeySender::SendKeyboard(report, 'K'); };
    io.sendMouse = [](const ZoMsg::Body::Mouse& report) { ZocKeySender::SendMouse(report); };
    io.now = [] { return uint64_t(SDL_GetTicks64()); };
    io.isKeyDown = [](int scancode) {
        int count = 0;
        const uint8_t* state = SDL_GetKeyboardState(&count);
        // A scancode outside SDL's state array counts as released instead of being read.
        return state && scancode >= 0 && scancode < count && state[scancode] != 0;
    };
    io.setMouseCaptured = [](bool on) { return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0; };
    io.setKeyboardGrabbed = [](bool on) {
        if (!ZocGlobals::window)
            return false;
        SDL_SetWindowKeyboardGrab(ZocGlobals::window, on ? SDL_TRUE : SDL_FALSE);
        // Releasing always counts as success; grabbing succeeds only when SDL reports the grab in
        // place afterwards.
        return !on || SDL_GetWindowKeyboardGrab(ZocGlobals::window) == SDL_TRUE;
    };
    // Without an ImGui context the top is 0, so a click anywhere below the window's top edge
    // qualifies.
    io.workAreaTop = [] { return ImGui::GetCurrentContext() ? ImGui::GetMainViewport()->WorkPos.y : 0.0f; };
    return io;
}

// Function-local static built on first use, so GetIo, Reset and the event handlers all get the
// real I/O unless a test has replaced it.
ZocHidCapture::Io& IoRecord() {
    static ZocHidCapture::Io io = MakeRealIo();
    return io;
}

// Truncates toward zero, then saturates to the report's signed byte: 200.7 gives 127, -3.9 gives
// -3, -300 gives -128.
int8_t ClampToByte(float value) {
    float t = std::trunc(value);
    return int8_t(std::clamp(t, -128.0f, 127.0f));
}

// Drops pending motion and wheel fractions without sending them; buttons and keys are left to the
// caller.
void ClearMotion() {
    s_motionX = s_motionY = 0;
    mMouse.x = mMouse.y = 0;
    s_wheelX = s_wheelY = 0;
}
} // namespace

ZocHidCapture::Io& ZocHidCapture::GetIo() {
    return IoRecord();
}

// Restores the real I/O and clears all state of this file, held-button mask and capture flag
// included, without sending any report or releasing SDL's mouse mode or grab.
void ZocHidCapture::Reset() {
    IoRecord() = MakeRealIo();
    mKeyboard = {};
    mMouse = {};
    sHeldButtons = 0;
    ClearMotion();
    motion_count = 0;
    lastHzTimeMs = 0;
    s_motionStarted = false;
    s_freq = 0;
    s_lastMotionSentTimeMs = 0;
    s_nextSyncKeysTicks = 0;
    ZocGlobals::hidCaptureActive = false;
}

const ZoMsg::Body::Keyboard& ZocHidCapture::GetKeyboard() {
    return mKeyboard;
}
const ZoMsg::Body::Mouse& ZocHidCapture::GetMouse() {
    return mMouse;
}

// Maps SDL modifier flags to the HID modifier byte: bits 0-3 are left Ctrl, Shift, Alt and GUI,
// bits 4-7 the right ones. KMOD_MODE sets the Right Alt bit. Example: Left Shift with Right Ctrl
// gives 0x22.
uint8_t ZocHidCapture::ModifiersFromKeymod(uint16_t keymod) {
    uint8_t mods = 0;
    if (keymod & KMOD_LSHIFT)
        mods |= 0x02;
    if (keymod & KMOD_RSHIFT)
        mods |= 0x20;
    if (keymod & KMOD_LCTRL)
        mods |= 0x01;
    if (keymod & KMOD_RCTRL)
        mods |= 0x10;
    if (keymod & KMOD_LALT)
        mods |= 0x04;
    if (keymod & KMOD_RALT)
        mods |= 0x40;
    if (keymod & KMOD_LGUI)
        mods |= 0x08;
    if (keymod & KMOD_RGUI)
        mods |= 0x80;
    if (keymod & KMOD_MODE)
        mods |= 0x40;
    // Caps Lock is not a modifier: its key goes to the target like any other,
    // which keeps its own Caps Lock state and applies it.
    return mods;
}

// Every keyboard report passes here, whatever its source; the tag marks the source in the log (D/U
// key, H hotkey, R release, K from the real sender).
void ZocHidCapture::PushKeyboard(char tag, const ZoMsg::Body::Keyboard& report) {
    if (IoRecord().sendKeyboard)
        IoRecord().sendKeyboard(report);
    // What was typed stays out of the log: only how many keys are held.
    int held = 0;
    for (uint8_t key : report.keys)
        held += key != 0 ? 1 : 0;
    ZocLog::Keyboard().Debug("Keyboard.%c: %d keys held", tag, held);
}

void ZocHidCapture::PushMouse(char tag) {
    if (IoRecord().sendMouse)
        IoRecord().sendMouse(mMouse);
    ZocLog::Mouse().Debug("Mouse.%c: buttons %02hhX, deltaX %hhd, deltaY %hhd, wheel %hhd, pan %hhd", tag,
                          mMouse.buttons, mMouse.x, mMouse.y, mMouse.wheel, mMouse.hWheel);
}

// Hotkeys are taken before capture routing, so the release hotkey works while other keys go to the
// target; while testRunning is set no event is handled at all.
void ZocHidCapture::HandleEvent(const SDL_Event& event) {
    if (ZocGlobals::testRunning)
        return;
    if (event.type == SDL_KEYDOWN && !ZocGlobals::hotkeyEditing) {
        int id = ZocHotkeys::GetHotkeyIndex(int(event.key.keysym.scancode), event.key.keysym.mod);
        // A held hotkey acts once: its auto-repeats are taken without acting
        // (and never reach the target).
        if (id != 0 && event.key.repeat != 0)
            return;
        // An id that matches no action returns false, so the key-down falls through to the capture
        // path like any other key.
        if (ProcessHotkey(id))
            return;
    }
    if (!ZocGlobals::hidCaptureActive) {
        // Capture starts only on a left-button release below the GUI's work-area top and while no
        // screen-text region is active.
        if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT &&
            !ZocGlobals::screenTextRegionActive) {
            const float top = IoRecord().workAreaTop ? IoRecord().workAreaTop() : 0.0f;
            if (float(event.button.y) > top) {
                StartCapture(); // the click itself stays here
                return;
            }
        }
        // Without capture, fast keyboard capture still forwards key events, but never mouse
        // events.
        if (!ZocSettings::Instance().hidCapture.fastKeyboardCapture)
            return;
        HandleEvent_Keyboard(event);
        return;
    }
    // While capturing, mouse events are consumed first; anything HandleEvent_Mouse returns false
    // for is tried as a keyboard event.
    if (!HandleEvent_Mouse(event))
        HandleEvent_Keyboard(event);
}

bool ZocHidCapture::StartCapture() {
    Io& io = IoRecord();
    // Mouse capture is required, and its failure leaves capture off; a failed keyboard grab only
    // logs a warning, and capture then runs without the grab.
    if (!io.setMouseCaptured || !io.setMouseCaptured(true)) {
        ZocLog::Application().Error("Failed to set mouse capture mode, error %s", SDL_GetError());
        return false;
    }
    if (!io.setKeyboardGrabbed || !io.setKeyboardGrabbed(true))
        ZocLog::Application().Warn("Failed to grab keyboard, error %s", SDL_GetError());
    ZocGlobals::hidCaptureActive = true;
    ZocLog::Application().Info("HID capture started");

    // With no release hotkey configured, the notice shows empty angle brackets.
    std::string keys;
    if (const ZocSettings::Hotkey* hotkey =
            ZocSettings::Instance().FindHotkey(ZocSettings::Hotkey::ReleaseCapture))
        keys = ZocHotkeys::GetHotkeyKeyStrokes(*hotkey);
    ZocNotice::Toast(ZocNotice::Kind::Info, 3000,
                     "Keyboard/Mouse capture started.\nPress <" + keys + "> to release keyboard/mouse.");
    return true;
}

// Sends an all-zero keyboard report, then an all-zero mouse report, and clears motion and wheel so
// nothing held back goes out later.
void ZocHidCapture::ReleaseAll() {
    mKeyboard = {};
    PushKeyboard('R', mKeyboard);
    mMouse = {};
    sHeldButtons = 0;
    ClearMotion();
    PushMouse('R');
}

// The flag is cleared before the releases. PushKeyboard and PushMouse don't check it, so the
// all-zero reports still go out, while Tick and SendMotion stop sending.
void ZocHidCapture::StopCapture() {
    ZocGlobals::hidCaptureActive = false;
    ReleaseAll();
    Io& io = IoRecord();
    if (io.setMouseCaptured)
        io.setMouseCaptured(false);
    if (io.setKeyboardGrabbed)
        io.setKeyboardGrabbed(false);
    ZocLog::Application().Info("HID capture stopped");
}

// During capture, capture ends completely. Otherwise only keys held through fast keyboard capture
// are released, and the mouse is left as it is.
void ZocHidCapture::OnFocusLost() {
    if (ZocGlobals::hidCaptureActive) {
        ZocLog::Application().Info("Main window lost the focus while capturing");
        StopCapture();
        return;
    }
    // Keys typed through fast keyboard capture: their key-ups go elsewhere now.
    static const ZoMsg::Body::Keyboard zero{};
    // Compares the whole report, modifiers included, so a report holding only a modifier is still
    // released.
    if (std::memcmp(&mKeyboard, &zero, sizeof zero) != 0) {
        mKeyboard = {};
        PushKeyboard('R', mKeyboard);
    }
}

// Returns true for every known hotkey even when its action can't run (no hook installed, no Tovi
// connected), so the key-down never reaches the target.
bool ZocHidCapture::ProcessHotkey(int id) {
    if (id != 0)
        ZocLog::Application().Info("Hotkey: %s", ZocHotkeys::GetHotkeyName(id));
    switch (id) {
    case ZocSettings::Hotkey::ReleaseCapture:
        StopCapture();
        return true;
    case ZocSettings::Hotkey::FullScreen:
        if (hooks.toggleFullScreen)
            hooks.toggleFullScreen();
        return true;
    case ZocSettings::Hotkey::PasteText:
        if (ZocGlobals::toviConnected) {
            if (hooks.pasteText)
                hooks.pasteText();
            else
                OnClipboardPaste();
        }
        return true;
    case ZocSettings::Hotkey::AvRecord:
        if (hooks.toggleAvRecord)
            hooks.toggleAvRecord();
        return true;
    case ZocSettings::Hotkey::CopyScreenText:
        if (hooks.copyScreenText)
            hooks.copyScreenText();
        return true;
    case ZocSettings::Hotkey::FrameCounting:
        ZocGlobals::showFrameCount = !ZocGlobals::showFrameCount;
        return true;
    case ZocSettings::Hotkey::Toolbar:
        ZocGlobals::toolbarHidden = !ZocGlobals::toolbarHidden;
        return true;
    default:
        return false;
    }
}

// Each modifier goes out both as its bit and as its own key usage (0xE0 to 0xE3, the left modifier
// keys), then the main key. Example: Ctrl+Alt with scancode 0x4C gives modifiers 0x05 and keys E0,
// E2, 4C; an all-zero report then releases everything.
void ZocHidCapture::SendHotkey(const ZocSettings::Hotkey& hotkey) {
    ZoMsg::Body::Keyboard report;
    int n = 0;
    auto add = [&](bool on, uint8_t bit, uint8_t usage) {
        if (!on)
            return;
        report.modifiers |= bit;
        report.keys[n++] = usage;
    };
    add(hotkey.ctrl, 0x01, 0xE0);
    add(hotkey.shift, 0x02, 0xE1);
    add(hotkey.alt, 0x04, 0xE2);
    add(hotkey.gui, 0x08, 0xE3);
    // At most four slots go to modifiers, so one key slot always remains; a scancode outside the
    // keyboard page is dropped, and only the modifiers are pressed.
    if (n < 6 && hotkey.scanCode > 0 && hotkey.scanCode <= kLastKeyboardUsage)
        report.keys[n] = uint8_t(hotkey.scanCode);
    PushKeyboard('H', report);
    PushKeyboard('H', ZoMsg::Body::Keyboard{});
}

void ZocHidCapture::SendHotkey(int id) {
    if (const ZocSettings::Hotkey* hotkey = ZocSettings::Instance().FindHotkey(id))
        SendHotkey(*hotkey);
}

// SDL's clipboard string is freed after the paste; a cut paste is reported both in the log and in
// a notice.
void ZocHidCapture::OnClipboardPaste() {
    if (!SDL_HasClipboardText())
        return;
    char* text = SDL_GetClipboardText();
    if (!text)
        return;
    const size_t length = std::strlen(text);
    size_t typed = 0;
    if (PasteText(text, length, &typed) && typed < length) {
        ZocLog::Keyboard().Warn("Clipboard text of %zu bytes cut to %zu bytes", length, typed);
        ZocNotice::Toast(ZocNotice::Kind::Warning, 5000,
                         "The clipboard holds " + std::to_string(length) + " bytes of text; only the first " +
                             std::to_string(typed) + " bytes were pasted (at most " +
                             std::to_string(ZocTextPaste::kMaxBytes) + " at a time).");
    }
    SDL_free(text);
}

bool ZocHidCapture::PasteText(const char* text, size_t length, size_t* typed) {
    if (typed)
        *typed = 0;
    if (!text || length == 0)
        return false;
    // CutLength limits the text and may return 0; in that case nothing is sent, and typed stays 0.
    length = ZocTextPaste::CutLength(text, length);
    if (length == 0)
        return false;
    // A test-installed keyboardLayout takes the place of the configured or host layout.
    const std::string layoutName =
        IoRecord().keyboardLayout ? IoRecord().keyboardLayout() : ZocHidKeyMap::LayoutInForce();
    std::shared_ptr<const ZocHidKeyMap> map = ZocHidKeyMap::Get(layoutName);
    const ZocUtils::Os::KeyboardLayout layout = ZocTextPaste::LayoutClass(layoutName, map != nullptr);
    if (!map) {
        // The keyboard data lacks the layout: this computer's is typed with
        // US keys, as any layout the program does not know; a layout chosen
        // for the target is never typed as another one.
        std::string refusal;
        // GetInForce refuses when the settings name a target layout that can't be built; then
        // nothing at all is typed. In every other case the us map is used instead.
        if (!IoRecord().keyboardLayout && !ZocHidKeyMap::GetInForce(refusal)) {
            ZocLog::Keyboard().Error("Paste: %s", refusal.c_str());
            ZocNotice::Toast(ZocNotice::Kind::Error, 8000, refusal);
            return false;
        }
        map = ZocHidKeyMap::Get("us");
    }
    const int mode = ZocSettings::Instance().hidCapture.textPasteMode;
    ZocLog::Keyboard().Debug("Paste text with layout %d, mode %d: %zu bytes", int(layout), mode, length);
    ZocLog::Keyboard().Debug("Target keyboard layout: %s", layoutName.c_str());
    // Device typing is used when the mode and layout class call for it, and also when not even the
    // us map exists, so host typing only runs with a map.
    if (ZocTextPaste::UseDeviceTyping(mode, layout) || !map)
        ZocKeySender::SendMessage(ZoMsg::Type::PasteText, std::string(text, length));
    else
        Keyboard::SendStringToTovi(*map, length, text);
    // typed gets the cut length, which OnClipboardPaste compares with the clipboard's length.
    if (typed)
        *typed = length;
    return true;
}

void ZocHidCapture::Keyboard::SendStringToTovi(const ZocHidKeyMap& map, size_t length, const char* text) {
    ZocTextPaste::Skipped skipped;
    // Characters without a key are counted in skipped; the remaining reports are still sent.
    const auto reports = ZocTextPaste::BuildReports(map, text, length, &skipped);
    if (skipped.count) {
        const std::string notice = ZocTextPaste::SkippedNotice(skipped, map);
        // The notice names the characters; the log only counts them.
        ZocLog::Keyboard().Warn("Paste: characters without a key on %s skipped: %zu", map.GetLayout().c_str(),
                                skipped.count);
        ZocNotice::Toast(ZocNotice::Kind::Warning, 8000, notice);
    }
    // All reports go to ZocKeySender as one batch tagged 'T'.
    ZocKeySender::SendReports(reports, 'T');
}

// Returns true for every mouse event, forwarded or not, so none is tried as a key; false only for
// non-mouse events.
bool ZocHidCapture::HandleEvent_Mouse(const SDL_Event& event) {
    const bool active = ZocGlobals::hidCaptureActive;
    switch (event.type) {
    case SDL_MOUSEMOTION:
        // With ignoreMouseMotion set, motion is swallowed without touching the accumulators.
        if (ZocGlobals::ignoreMouseMotion)
            return true;
        ZocLog::Mouse().Trace("Mouse Move: (%.f, %.f), button state 0x%02X", double(event.motion.xrel),
                              double(event.motion.yrel), unsigned(event.motion.state));
        OnMotion(float(event.motion.xrel), float(event.motion.yrel));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (down)
            ZocLog::Mouse().Trace("mouse button down: button 0x%02hhX, clicks %hhu, position %.f,%.f",
                                  event.button.button, event.button.clicks, double(event.button.x),
                                  double(event.button.y));
        else
            ZocLog::Mouse().Trace("mouse button up:   button 0x%02hhX, clicks %hhu", event.button.button,
                                  event.button.clicks);
        uint8_t bit = 0;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT:
            bit = ZoMsg::Body::Mouse::kLeft;
            break;
        case SDL_BUTTON_MIDDLE:
            bit = ZoMsg::Body::Mouse::kMiddle;
            break;
        case SDL_BUTTON_RIGHT:
            bit = ZoMsg::Body::Mouse::kRight;
            break;
        default:
            // Buttons beyond these three are consumed without changing the held mask.
            return true; // no extra buttons are forwarded
        }
        // The click lands where the pointer is shown: held-back motion first.
        if (active && (std::trunc(s_motionX) != 0.0f || std::trunc(s_motionY) != 0.0f))
            SendMotion(IoRecord().now());
        if (down)
            mMouse.buttons |= bit;
        else
            mMouse.buttons &= uint8_t(~bit);
        // The atomic copy lets other threads read the held buttons; it is updated even when no
        // report goes out.
        sHeldButtons = mMouse.buttons;
        if (active)
            PushMouse(down ? 'D' : 'U');
        return true;
    }
    case SDL_MOUSEWHEEL:
        if (ZocGlobals::ignoreMouseMotion)
            return true;
        ZocLog::Mouse().Trace("mouse wheel: h %.f, v %.f, direction %d", double(event.wheel.preciseX),
                              double(event.wheel.preciseY), int(event.wheel.direction));
        if (active && (std::trunc(s_motionX) != 0.0f || std::trunc(s_motionY) != 0.0f))
            SendMotion(IoRecord().now());
        // Whole steps go out; what is left below one step waits for the
        // next events of the same wheel.
        s_wheelX += event.wheel.preciseX;
        s_wheelY += event.wheel.preciseY;
        mMouse.hWheel = ClampToByte(s_wheelX);
        mMouse.wheel = ClampToByte(s_wheelY);
        s_wheelX -= std::trunc(s_wheelX); // beyond one report's range: dropped
        s_wheelY -= std::trunc(s_wheelY);
        if (active && (mMouse.wheel != 0 || mMouse.hWheel != 0))
            PushMouse('W');
        // Wheel values belong to one report; clearing them keeps later motion and button reports
        // from repeating the scroll.
        mMouse.wheel = mMouse.hWheel = 0;
        return true;
    default:
        return false;
    }
}

// Accumulates motion and re-measures the event rate once per rate-check interval. Sends the sum
// when a sampling interval has passed since the last report, or on every event while the measured
// rate is below one event per sampling interval.
void ZocHidCapture::OnMotion(float dx, float dy) {
    const uint64_t now = IoRecord().now();
    if (!s_motionStarted) {
        s_motionStarted = true;
        lastHzTimeMs = now;
    }
    ++motion_count;
    s_motionX += dx;
    s_motionY += dy;

    const ZocSettings::HidCapture& settings = ZocSettings::Instance().hidCapture;
    const uint32_t rateCheck = settings.mouseRateCheckInterval;
    // Unsigned difference. With an interval of 0, the rate is re-measured on each event in a new
    // millisecond, and events within the same millisecond only reset the count.
    if (now - lastHzTimeMs >= rateCheck) {
        if (now > lastHzTimeMs)
            s_freq = float(motion_count) * 1000.0f / float(now - lastHzTimeMs);
        motion_count = 0;
        lastHzTimeMs = now;
    }
    const uint32_t sampling = settings.mouseSamplingInterval;
    const uint64_t elapsed = now - s_lastMotionSentTimeMs;
    bool send = elapsed >= sampling;
    // Slow movement goes out event by event; fast movement is coalesced to
    // one report per sampling interval. (An interval of 0 sends every event.)
    if (!send && rateCheck != 0 && (sampling == 0 || s_freq < float(1000 / sampling)))
        send = true;
    if (send)
        SendMotion(now);
}

// Sends the whole units of the accumulated motion, clamped to a byte, and keeps the rest. Example:
// 300.6 sends 127 and leaves 173 for the following reports; the 0.6 is lost.
void ZocHidCapture::SendMotion(uint64_t now) {
    mMouse.x = ClampToByte(s_motionX);
    mMouse.y = ClampToByte(s_motionY);
    // When capture is off, nothing is sent, but the sum is still consumed below.
    if (ZocGlobals::hidCaptureActive)
        PushMouse('M');
    // What did not fit into one report goes with the next ones, so the
    // pointer travels the whole distance; fractions below one unit are dropped.
    s_motionX = std::trunc(s_motionX) - float(mMouse.x);
    s_motionY = std::trunc(s_motionY) - float(mMouse.y);
    mMouse.x = mMouse.y = 0;
    s_lastMotionSentTimeMs = now;
}

// Sends motion left by coalescing or carried past the byte range once the sampling interval has
// passed; fractions below one unit never trigger a report.
void ZocHidCapture::Tick() {
    if (!ZocGlobals::hidCaptureActive || (std::trunc(s_motionX) == 0.0f && std::trunc(s_motionY) == 0.0f))
        return;
    const uint64_t now = IoRecord().now();
    if (now - s_lastMotionSentTimeMs >= ZocSettings::Instance().hidCapture.mouseSamplingInterval)
        SendMotion(now);
}

bool ZocHidCapture::HandleEvent_Keyboard(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return false;
    const SDL_Keysym& sym = event.key.keysym;
    const bool down = event.type == SDL_KEYDOWN;
    // Which key it was stays out of the log (passwords are typed here).
    ZocLog::Keyboard().Trace(down ? "key dn: repeat %hhd" : "key up: repeat %hhd", event.key.repeat);
    // SDL keyboard scancodes follow the HID keyboard page numbering, so the scancode is used as
    // the usage directly.
    const int usage = int(sym.scancode);
    // Keys beyond the keyboard page (media keys and the like) are not sent,
    // neither pressed nor released.
    if (usage <= 0 || usage > kLastKeyboardUsage)
        return true;
    // A repeated key-down takes no second slot but sends the report again. When every slot is
    // taken, the new key isn't stored, yet the report still carries the event's modifiers.
    if (down) {
        bool held = false;
        for (uint8_t key : mKeyboard.keys)
            held = held || key == usage;
        if (!held) {
            for (uint8_t& key : mKeyboard.keys) {
                if (key == 0) {
                    key = uint8_t(usage);
                    break;
                }
            }
        }
        SendKeyboard('D', sym.mod, usage);
    } else {
        for (uint8_t& key : mKeyboard.keys) {
            if (key == usage) {
                key = 0;
                break;
            }
        }
        // Key-ups pass 0, so the held-key check may clear any stale key.
        SendKeyboard('U', sym.mod, 0);
    }
    return true;
}

// Sends the whole report built from mKeyboard, with modifiers recomputed from the event's keymod
// each time; nothing is sent when neither capture nor fast keyboard capture is on.
void ZocHidCapture::SendKeyboard(char tag, uint16_t keymod, int currentUsage) {
    if (!ZocGlobals::hidCaptureActive && !ZocSettings::Instance().hidCapture.fastKeyboardCapture)
        return;
    Io& io = IoRecord();
    const uint64_t now = io.now();
    // Runs at most once per kSyncKeysIntervalMs, and only when the I/O can read the keyboard
    // state.
    if (now >= s_nextSyncKeysTicks && io.isKeyDown) {
        s_nextSyncKeysTicks = now + kSyncKeysIntervalMs;
        // Key-ups lost while the window had no focus. The key of this very
        // event is left alone: its key-up may already be queued behind it.
        for (uint8_t& key : mKeyboard.keys) {
            if (key != 0 && key != currentUsage && !io.isKeyDown(key)) {
                ZocLog::Keyboard().Info("Remove an already released key");
                key = 0;
            }
        }
    }
    mKeyboard.modifiers = ModifiersFromKeymod(keymod);
    PushKeyboard(tag, mKeyboard);
}
