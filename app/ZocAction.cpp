/*
 * Defines the action object that the table's slots hold, and builds that table. A click only sets
 * the action's atomic pending flag. DoActions later clears each flag and calls the handler, so
 * handlers run on whatever thread calls DoActions, not on the thread that clicked. Create adds
 * every action to smList. Initialize fills smList once with the named slots and one action per
 * macro slot, and Clear empties it again. Initialize also installs hooks through which the message
 * channel, the input capture and the device transport click actions instead of doing the work
 * themselves.
 */
#include "app/ZocAction.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/sideports/ZocToviSideGpio.h"
#include "device/transport/ZocToviDevice.h"
#include "device/transport/ZocToviDeviceInfo.h"
#include "input/ZocHidCapture.h"
#include "input/ZocHotkeys.h"
#include "input/ZocMacroUtils.h"
#include "input/ZocTestRunner.h"
#include "media/ZocAvRecorder.h"
#include "media/ZocScreenSnapshot.h"
#include "media/ZocScreenTextReader.h"
#include "terminal/ZocTerminalWindow.h"
#include "ui/ZocAboutDialog.h"
#include "ui/ZocDebugWindow.h"
#include "ui/ZocSettingsWindow.h"
#include "ui/ZocToviWindow.h"
#include "ui/ZocVirtualDiskDialog.h"

#include <SDL.h>

#include <thread>

namespace {
// Set by RequestDisconnect and taken by ToggleConnection. It is atomic because the request can
// come from the message input thread while the handler runs elsewhere.
std::atomic<bool> s_disconnectRequested{false};

// Predicates for IsShown, IsEnabled and IsChecked. They read globals and settings each time they
// are asked, so an action's state follows the current values without anything having to update it.
bool Always() {
    return true;
}
bool Never() {
    return false;
}
bool NotCapturing() {
    return !ZocGlobals::hidCaptureActive;
}
bool Connected() {
    return ZocGlobals::toviConnected;
}
bool ConnectedNotCapturing() {
    return ZocGlobals::toviConnected && !ZocGlobals::hidCaptureActive;
}
bool AtxEnabled() {
    return ZocSettings::Instance().atxControl.enabled;
}
// Reset is offered only when ATX control is on and the reset button is set as well; when control
// is off, the reset flag does not matter.
bool AtxResetEnabled() {
    const auto& atx = ZocSettings::Instance().atxControl;
    return atx.enabled && atx.resetButton;
}

// Handler of the connect action. The request flag is read and cleared in one step, so one
// RequestDisconnect affects only one run. If a device is open, it is disconnected either way. If
// none is open, a plain click connects, but a requested disconnect does nothing, for example when
// the device went down between the request and this run.
void ToggleConnection() {
    const bool disconnectOnly = s_disconnectRequested.exchange(false);
    if (ZocToviDevice::IsAnyConnected())
        ZocToviDevice::Disconnect(false);
    else if (!disconnectOnly)
        ZocToviDevice::Connect();
    // Refreshed at once, so the Connected predicate and the check mark see the new state without
    // waiting for the main loop's status update.
    ZocGlobals::toviConnected = ZocToviDevice::IsConnected();
}

// When no hotkey with this id is configured, nothing is sent.
void SendHotkeyById(ZocSettings::Hotkey::Id id) {
    if (const ZocSettings::Hotkey* hotkey = ZocSettings::Instance().FindHotkey(id))
        ZocHidCapture::SendHotkey(*hotkey);
}

// Builds a one-off hotkey from three modifier flags and a key usage value, with every other field
// left at its default, and sends it the way a configured hotkey is sent.
void SendKeys(bool ctrl, bool alt, bool gui, int usage) {
    ZocSettings::Hotkey hotkey;
    hotkey.ctrl = ctrl;
    hotkey.alt = alt;
    hotkey.gui = gui;
    hotkey.scanCode = usage;
    ZocHidCapture::SendHotkey(hotkey);
}
} // namespace

ZocAction::ZocAction() {
    // A click only marks the action; the handler runs later in DoActions. That is why hooks on
    // other threads, or code in the middle of building a frame, may call OnClicked.
    OnClicked = [this] { pending = true; };
}

std::string ZocAction::GetTooltip() const {
    // An action without an IsChecked predicate always shows its plain tooltip.
    return IsChecked && IsChecked() ? tooltipWhenChecked : tooltip;
}

std::shared_ptr<ZocAction> ZocAction::Create(std::string tooltip, std::string tooltipWhenChecked,
                                             Predicate shown, Predicate enabled, Predicate checked,
                                             std::function<void()> action) {
    auto created = std::make_shared<ZocAction>();
    // Must run before tooltip is moved from on the next line; in the other order, an empty
    // tooltipWhenChecked would copy an already moved-from string. An empty second tooltip means
    // both states show the first one.
    created->tooltipWhenChecked = tooltipWhenChecked.empty() ? tooltip : std::move(tooltipWhenChecked);
    created->tooltip = std::move(tooltip);
    // An empty function is skipped, so that member keeps the value it had after construction.
    if (shown)
        created->IsShown = std::move(shown);
    if (enabled)
        created->IsEnabled = std::move(enabled);
    if (checked)
        created->IsChecked = std::move(checked);
    if (action)
        created->DoAction = std::move(action);
    // smList owns every created action and is the list DoActions walks; the returned pointer is
    // what the named slots keep.
    smList.push_back(created);
    return created;
}

void ZocAction::DoActions() {
    // By index, each action held while it runs: a handler may add actions
    // (the list never shrinks while the program runs).
    for (size_t i = 0; i < smList.size(); ++i) {
        // exchange reads and clears the flag in one step. A click that arrives while the handler
        // runs sets the flag again and is served on the next call rather than lost.
        if (!smList[i]->pending.exchange(false))
            continue;
        // A copy of the pointer, because a handler that adds actions can make smList reallocate
        // and leave smList[i] referring to freed storage.
        const std::shared_ptr<ZocAction> action = smList[i];
        if (action->DoAction)
            action->DoAction();
    }
}

void ZocAction::Clear() {
    // Resets every named slot along with the list, so no slot keeps an action alive after the list
    // is gone. Initialize checks only whether smList is empty, so after Clear it builds the whole
    // table again.
    smList.clear();
    smOnKeyboardMacroList.clear();
    for (auto* named : {&smOnAboutDialog,
                        &smOnAtxPower,
                        &smOnAtxReset,
                        &smOnAvRecord,
                        &smOnClipboardPaste,
                        &smOnCopyScreenText,
                        &smOnCopyScreenTextRegion,
                        &smOnDebugDialog,
                        &smOnFileSharing,
                        &smOnFitToVideoSize,
                        &smOnFullScreen,
                        &smOnToviConnect,
                        &smOnToviSidePorts,
                        &smOnMouseJiggle,
                        &smOnScreenshot,
                        &smOnSettingsDialog,
                        &smOnSideMenu,
                        &smOnSendHotkeyToTovi_ReleaseCapture,
                        &smOnSendHotkeyToTovi_FullScreen,
                        &smOnSendHotkeyToTovi_PasteText,
                        &smOnSendHotkeyToTovi_AvRecord,
                        &smOnSendHotkeyToTovi_CtrlAltDel,
                        &smOnSendHotkeyToTovi_AltF4,
                        &smOnSendHotkeyToTovi_CommandQ,
                        &smOnTestHarness,
                        &smOnTerminalWindow})
        named->reset();
}

// The flag is set before the click so that ToggleConnection sees it when it runs in DoActions.
// With no connect action yet, the flag stays set and the first later run of ToggleConnection takes
// it.
void ZocAction::RequestDisconnect() {
    s_disconnectRequested = true;
    if (smOnToviConnect)
        smOnToviConnect->OnClicked();
}

bool ZocAction::SetFullScreen(bool on) {
    // Without a main window nothing changes and false is returned.
    if (!ZocGlobals::window)
        return false;
    // Desktop full screen fills the current display mode with the window; 0 returns to windowed
    // mode.
    if (SDL_SetWindowFullscreen(ZocGlobals::window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        ZocLog::System().Error("Failed to switch full screen mode, error %s", SDL_GetError());
        return false;
    }
    // Changed only after SDL accepted the switch, so a failure leaves the flag, and with it the
    // check mark and the layout, as they were.
    ZocGlobals::fullScreen = on;
    ZocGlobals::videoResizePending = true;
    return true;
}

// The action table. Rows whose feature has not landed yet answer false to
// IsShown (Never) and do nothing; the feature fills in its row here.
void ZocAction::Initialize() {
    // A second call while the table exists returns at once, so slots and hooks are never created
    // twice.
    if (!smList.empty())
        return;
    smOnAboutDialog = Create("About...", "", Always, Always, Never, [] { ZocAboutDialog::ShowDialog(); });
    // The check mark follows the global power state. The handler pushes the power button whatever
    // that state is, and it ignores the push's result.
    smOnAtxPower = Create(
        "Turn on ATX power", "Turn off ATX power", AtxEnabled, NotCapturing,
        [] { return bool(ZocGlobals::atxPowerOn); },
        [] { (void)ZocToviSideGpio::AtxControl::PushPowerButton(); });
    smOnAtxReset = Create("Reset ATX (power)", "", AtxResetEnabled, NotCapturing, Never,
                          [] { (void)ZocToviSideGpio::AtxControl::PushResetButton(); });
    // Shown only while the recorder is enabled. The handler asks the recorder whether it is
    // running, so the toggle and the check mark always agree.
    smOnAvRecord = Create(
        "Start recording Tovi video to a file", "Stop recording", [] { return ZocAvRecorder::IsEnabled(); },
        NotCapturing, [] { return ZocAvRecorder::IsRunning(); },
        [] {
            if (ZocAvRecorder::IsRunning())
                ZocAvRecorder::Stop();
            else
                ZocAvRecorder::Start();
        });
    smOnClipboardPaste = Create("Paste text to target", "", Always, ConnectedNotCapturing, Never,
                                [] { ZocHidCapture::OnClipboardPaste(); });
    smOnDebugDialog = Create(
        "Internal use only, do not release", "", [] { return ZocDebugWindow::IsMenuEnabled(); }, Always,
        Never, [] { ZocDebugWindow::ShowDialog(); });
    smOnFileSharing = Create("File Sharing (Experimental)", "", Always, NotCapturing, Never,
                             [] { ZocVirtualDiskDialog::ShowDialog(); });
    // Offered while connected and while the video fits on the display. Enabled only when the
    // window is neither maximized nor full screen and no capture is active. The check mark reads
    // the setting, and the handler only sets it to true.
    smOnFitToVideoSize = Create(
        "Lock window size to Tovi device screen resolution in Settings", "Unlock window size",
        [] { return ZocGlobals::toviConnected && !ZocGlobals::videoLargerThanDisplay; },
        [] { return !ZocGlobals::windowMaximizedOrFullScreen && !ZocGlobals::hidCaptureActive; },
        [] { return ZocSettings::Instance().appearance.mainWindow.fitToVideoSize; },
        [] { ZocSettings::Instance().appearance.mainWindow.fitToVideoSize = true; });
    // Toggles from the current global through SetFullScreen, so a failed switch keeps the old
    // state and the next click tries the same switch again.
    smOnFullScreen = Create(
        "Switch to full screen mode", "Leave full screen mode", Always, NotCapturing,
        [] { return bool(ZocGlobals::fullScreen); }, [] { SetFullScreen(!ZocGlobals::fullScreen); });
    // Enabled only without an active capture and when the scan reports one or several devices.
    // Checked while connected. Its handler, ToggleConnection, also serves RequestDisconnect.
    smOnToviConnect = Create(
        "Connect to Tovi", "Disconnect from Tovi", Always,
        [] {
            const int status = ZocToviDeviceInfo::GetStatus();
            return !ZocGlobals::hidCaptureActive &&
                   (status == ZocToviDeviceInfo::OneTovi || status == ZocToviDeviceInfo::SeveralTovis);
        },
        Connected, ToggleConnection);
    smOnToviSidePorts =
        Create("GPIO/Port", "", Connected, NotCapturing, Never, [] { ZocToviWindow::Open(); });
    // Flips the global only; the action is shown always but enabled only while connected.
    smOnMouseJiggle = Create(
        "Jiggle/Shake mouse to keep the device awake", "Stop jiggling/shaking mouse", Always, Connected,
        [] { return bool(ZocGlobals::mouseJiggleOn); },
        [] { ZocGlobals::mouseJiggleOn = !ZocGlobals::mouseJiggleOn; });
    // The check mark shows the reader's busy state, and the handler only files a request with the
    // reader.
    smOnCopyScreenText = Create(
        "Copy the text on the target's screen to the clipboard", "", Always, Connected,
        [] { return ZocScreenTextReader::IsBusy(); }, [] { ZocScreenTextReader::Request(); });
    // The handler only starts region selection; the check mark stays on while the selection is in
    // progress.
    smOnCopyScreenTextRegion = Create(
        "Copy the text of a screen region to the clipboard (drag a rectangle on the video)", "", Always,
        ConnectedNotCapturing, [] { return ZocScreenTextReader::IsSelectingRegion(); },
        [] { ZocScreenTextReader::BeginRegionSelection(); });
    smOnScreenshot = Create("Take a screenshot of what the Tovi is displaying", "", Always,
                            ConnectedNotCapturing, Never, [] { ZocScreenSnapshot::TakeSnapshot(); });
    smOnSettingsDialog =
        Create("Change settings", "", Always, NotCapturing, Never, [] { ZocSettingsWindow::ShowDialog(); });
    // The handler and the check mark use the same global, so the menu state and the mark cannot
    // disagree.
    smOnSideMenu = Create(
        "Menu...", "", Always, NotCapturing, [] { return bool(ZocGlobals::menuShown); },
        [] { ZocGlobals::menuShown = !ZocGlobals::menuShown; });
    // These four rows send the combination configured in the settings for each hotkey id to the
    // target, and send nothing when that id has no hotkey. They stay enabled during capture.
    smOnSendHotkeyToTovi_ReleaseCapture =
        Create("Send hotkey of releasing keyboard/mouse to the target", "", Always, Connected, Never,
               [] { SendHotkeyById(ZocSettings::Hotkey::ReleaseCapture); });
    smOnSendHotkeyToTovi_FullScreen =
        Create("Send hotkey of toggling full screen to the target", "", Always, Connected, Never,
               [] { SendHotkeyById(ZocSettings::Hotkey::FullScreen); });
    smOnSendHotkeyToTovi_PasteText =
        Create("Send hotkey of pasting clipboard text to the target", "", Always, Connected, Never,
               [] { SendHotkeyById(ZocSettings::Hotkey::PasteText); });
    smOnSendHotkeyToTovi_AvRecord =
        Create("Send hotkey of A/V recording to the target", "", Always, Connected, Never,
               [] { SendHotkeyById(ZocSettings::Hotkey::AvRecord); });
    // These three rows send fixed combinations: modifier flags plus a key usage value go to
    // SendKeys. Unlike the configured hotkeys, they are disabled while a capture is active.
    smOnSendHotkeyToTovi_CtrlAltDel =
        Create("Send Ctrl-Alt-Del keys to target", "", Always, ConnectedNotCapturing, Never,
               [] { SendKeys(true, true, false, 0x4C); });
    smOnSendHotkeyToTovi_AltF4 = Create("Send Alt-F4 keys to target", "", Always, ConnectedNotCapturing,
                                        Never, [] { SendKeys(false, true, false, 0x3D); });
    smOnSendHotkeyToTovi_CommandQ = Create("Send Super-Q keys to target", "", Always, ConnectedNotCapturing,
                                           Never, [] { SendKeys(false, false, true, 0x14); });
    // Reached from code and the debug window only.
    smOnTestHarness = Create("Start the test harness", "Stop the test harness", Never, Connected, Never, [] {
        // Without a runner a click does nothing; otherwise testRunning decides whether the run
        // stops or starts.
        if (!ZocGlobals::testRunner)
            return;
        if (ZocGlobals::testRunning)
            ZocGlobals::testRunner->StopTesting();
        else
            ZocGlobals::testRunner->StartTesting();
    });
    // Enabled only when the configured virtual terminal mode is USB CDC or side UART; the check
    // mark follows the terminal window's visibility.
    smOnTerminalWindow = Create(
        "UART Terminal", "", Always,
        [] {
            const auto mode = ZocSettings::Instance().toviConfig.features.vTermMode;
            return mode == ZoConfig::VPortMode::UsbCdc || mode == ZoConfig::VPortMode::SideUart;
        },
        [] { return ZocTerminalWindow::IsShown(); }, [] { ZocTerminalWindow::OnToggleVisibility(); });

    // One action for each of the kCount macro slots. Each captures its index, so its IsShown,
    // handler and tooltip read that slot's current text, and a slot with an empty macro is hidden.
    // Each action joins smList, so DoActions runs it, and smOnKeyboardMacroList as well.
    for (int i = 0; i < ZocSettings::Macros::kCount; ++i) {
        auto macro = std::make_shared<ZocAction_KeyboardMacro>(i);
        macro->IsShown = [i] { return !ZocMacroUtils::IsEmpty(i); };
        macro->IsEnabled = NotCapturing;
        macro->DoAction = [i] { ZocMacroUtils::SendMacro(i); };
        smList.push_back(macro);
        smOnKeyboardMacroList.push_back(macro);
    }

    // A rejected information report (message input thread) takes the
    // Tovi down through the connect action.
    ZocToviMsg::hooks.requestDisconnect = [] { RequestDisconnect(); };

    // The capture's hooks only click actions, so the work still happens in DoActions. The null
    // checks cover a hook that fires after Clear has reset the slot.
    ZocHidCapture::hooks.toggleFullScreen = [] {
        if (smOnFullScreen)
            smOnFullScreen->OnClicked();
    };
    ZocHidCapture::hooks.toggleAvRecord = [] {
        if (smOnAvRecord)
            smOnAvRecord->OnClicked();
    };
    ZocHidCapture::hooks.copyScreenText = [] {
        if (smOnCopyScreenText)
            smOnCopyScreenText->OnClicked();
    };
    // A disconnect stops capture. On another thread (unplug noticed by the
    // output thread, camera lost on the capture thread) the target gets its
    // all-zero reports at once and the main thread releases the grabs.
    const std::thread::id mainThread = std::this_thread::get_id();
    // mainThread is the id of the thread that ran Initialize. Initialize must therefore run on the
    // main thread, or the direct path below would never be taken there.
    ZocToviDevice::hooks.stopHidCapture = [mainThread] {
        // A test run has nothing to play to once the Tovi is gone, and its
        // action needs a connection: end it here, or the operator's input
        // would stay ignored.
        if (ZocGlobals::testRunner && ZocGlobals::testRunning)
            ZocGlobals::testRunner->StopTesting();
        // On the main thread the capture is stopped directly.
        if (std::this_thread::get_id() == mainThread) {
            ZocHidCapture::StopCapture();
            return;
        }
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::Keyboard, ZoMsg::Body::Keyboard{});
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::Mouse, ZoMsg::Body::Mouse{});
        // Elsewhere, after the empty reports are queued, the stop is handed to the main loop as a
        // StopCapture event. The event is pushed only when that event type is nonzero.
        if (const uint32_t type = ZocEvent::Type::StopCapture) {
            SDL_Event event;
            SDL_zero(event);
            event.type = type;
            SDL_PushEvent(&event);
        }
    };
}

// Works on the string's bytes: texts under 30 bytes stay whole, and longer ones keep 27 bytes plus
// "...", 30 in all. For example, a 40-byte text becomes 27 bytes and three dots.
std::string ZocAction_KeyboardMacro::ShortenMacroText(const std::string& text) {
    if (text.size() < 30)
        return text;
    return text.substr(0, 27) + "...";
}

std::string ZocAction_KeyboardMacro::GetTooltip() const {
    const auto& macros = ZocSettings::Instance().macro.macro;
    // An index outside the configured macros gives an empty tooltip instead of reading past the
    // vector.
    if (mIndex < 0 || mIndex >= int(macros.size()))
        return "";
    return ShortenMacroText(macros[size_t(mIndex)]);
}
