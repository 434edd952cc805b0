/*
 * Builds the program's action table on top of ZocAction. Initialize fills each named slot with its
 * tooltips, its shown, enabled and checked predicates and its handler, then adds one action per
 * macro slot and installs hooks. The hooks from the message channel, the input capture and the
 * device transport only click actions or queue reports, so the real work runs when
 * ZocAction::DoActions serves the pending handlers. RequestDisconnect and ToggleConnection share
 * one atomic flag that turns the connect action's next run into a disconnect-only run.
 */
#include "app/ZocActionTable.h"

#include "app/ZocAction_KeyboardMacro.h"
#include "app/ZocEvent.h"
#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/sideports/ZocToviSideGpio.h"
#include "device/transport/ZocToviDevice.h"
#include "device/transport/ZocToviDeviceInfo.h"
#include "input/ZocHidCapture.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocHotkeys.h"
#include "input/ZocMacroUtils.h"
#include "input/ZocTestRunner.h"
#include "media/ZocAvRecorder.h"
#include "media/ZocScreenSnapshot.h"
#include "media/ZocScreenTextReader.h"
#include "terminal/ZocTerminalWindow.h"
#include "ui/ZocAboutDialog.h"
#include "ui/ZocAction.h"
#include "ui/ZocDebugWindow.h"
#include "ui/ZocSettingsWindow.h"
#include "ui/ZocToviWindow.h"
#include "ui/ZocVirtualDiskDialog.h"

#include <SDL.h>

#include <thread>

namespace {
// RequestDisconnect can run on the message input thread and ToggleConnection runs wherever
// DoActions runs, so the flag they share is atomic.
std::atomic<bool> s_disconnectRequested{false};

// The predicates are evaluated on every query, never cached, so menu state tracks the globals and
// settings as they change.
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
// The reset row needs both ATX control and its reset button enabled.
bool AtxResetEnabled() {
    const auto& atx = ZocSettings::Instance().atxControl;
    return atx.enabled && atx.resetButton;
}

// Taking the flag clears it, so one request governs exactly one run. An open device is
// disconnected in both cases, but with no device open, only a plain click connects; a run
// triggered by a request does nothing.
void ToggleConnection() {
    const bool disconnectOnly = s_disconnectRequested.exchange(false);
    if (ZocToviDevice::IsAnyConnected())
        ZocToviDevice::Disconnect(false);
    else if (!disconnectOnly)
        ZocToviDevice::Connect();
    // Updating the global here lets Connected and the check mark reflect the result before the
    // main loop's next status refresh.
    ZocGlobals::toviConnected = ZocToviDevice::IsConnected();
}

// An id with no configured hotkey sends nothing.
void SendHotkeyById(ZocSettings::Hotkey::Id id) {
    if (const ZocSettings::Hotkey* hotkey = ZocSettings::Instance().FindHotkey(id))
        ZocHidCapture::SendHotkey(*hotkey);
}

// The usage value goes into scanCode beside the three modifier flags, and the rest of the hotkey
// keeps its defaults.
void SendKeys(bool ctrl, bool alt, bool gui, int usage) {
    ZocSettings::Hotkey hotkey;
    hotkey.ctrl = ctrl;
    hotkey.alt = alt;
    hotkey.gui = gui;
    hotkey.scanCode = usage;
    ZocHidCapture::SendHotkey(hotkey);
}
} // namespace

void ZocActionTable::RequestDisconnect() {
    // The flag is set before clicking, so the handler sees it when DoActions runs it. If the
    // connect slot is still empty, the flag waits for the first later run.
    s_disconnectRequested = true;
    if (ZocAction::smOnToviConnect)
        ZocAction::smOnToviConnect->OnClicked();
}

bool ZocActionTable::SetFullScreen(bool on) {
    // With no window, the call fails and changes nothing.
    if (!ZocGlobals::window)
        return false;
    // Desktop full screen keeps the display mode; 0 goes back to a window.
    if (SDL_SetWindowFullscreen(ZocGlobals::window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        ZocLog::System().Error("Failed to switch full screen mode, error %s", SDL_GetError());
        return false;
    }
    // Written only on success, so a failed switch leaves the flag, the check mark and the layout
    // untouched.
    ZocGlobals::fullScreen = on;
    ZocGlobals::videoResizePending = true;
    return true;
}

// The action table. Rows whose feature has not landed yet answer false to
// IsShown (Never) and do nothing; the feature fills in its row here.
void ZocActionTable::Initialize() {
    // Returns at once when the table already exists, so nothing is created or hooked twice.
    if (!ZocAction::smList.empty())
        return;
    ZocAction::smOnAboutDialog =
        ZocAction::Create("About...", "", Always, Always, Never, [] { ZocAboutDialog::ShowDialog(); });
    // Checked from the global power state; the button push ignores that state and discards its
    // result.
    ZocAction::smOnAtxPower = ZocAction::Create(
        "Turn on ATX power", "Turn off ATX power", AtxEnabled, NotCapturing,
        [] { return bool(ZocGlobals::atxPowerOn); },
        [] { (void)ZocToviSideGpio::AtxControl::PushPowerButton(); });
    ZocAction::smOnAtxReset = ZocAction::Create("Reset ATX (power)", "", AtxResetEnabled, NotCapturing, Never,
                                                [] { (void)ZocToviSideGpio::AtxControl::PushResetButton(); });
    // Hidden unless the recorder is enabled. The handler asks the recorder whether it is running
    // before choosing Stop or Start.
    ZocAction::smOnAvRecord = ZocAction::Create(
        "Start recording Tovi video to a file", "Stop recording", [] { return ZocAvRecorder::IsEnabled(); },
        NotCapturing, [] { return ZocAvRecorder::IsRunning(); },
        [] {
            if (ZocAvRecorder::IsRunning())
                ZocAvRecorder::Stop();
            else
                ZocAvRecorder::Start();
        });
    ZocAction::smOnClipboardPaste =
        ZocAction::Create("Paste text to target", "", Always, ConnectedNotCapturing, Never,
                          [] { ZocHidCapture::OnClipboardPaste(); });
    // A function rather than a fixed string, so the detail names the layout in force whenever the
    // tooltip is shown.
    ZocAction::smOnClipboardPaste->tooltipDetail = [] {
        return "Target keyboard layout: " + ZocHidKeyMap::LayoutInForce();
    };
    ZocAction::smOnDebugDialog = ZocAction::Create(
        "Internal use only, do not release", "", [] { return ZocDebugWindow::IsMenuEnabled(); }, Always,
        Never, [] { ZocDebugWindow::ShowDialog(); });
    ZocAction::smOnFileSharing = ZocAction::Create("File Sharing (Experimental)", "", Always, NotCapturing,
                                                   Never, [] { ZocVirtualDiskDialog::ShowDialog(); });
    // Needs a connection and video that fits the display. It is disabled when the window is
    // maximized or full screen, or while capture runs. Its handler only sets the setting to true.
    ZocAction::smOnFitToVideoSize = ZocAction::Create(
        "Lock window size to Tovi device screen resolution in Settings", "Unlock window size",
        [] { return ZocGlobals::toviConnected && !ZocGlobals::videoLargerThanDisplay; },
        [] { return !ZocGlobals::windowMaximizedOrFullScreen && !ZocGlobals::hidCaptureActive; },
        [] { return ZocSettings::Instance().appearance.mainWindow.fitToVideoSize; },
        [] { ZocSettings::Instance().appearance.mainWindow.fitToVideoSize = true; });
    // Goes through SetFullScreen, so if SDL refuses, the global and check mark stay put.
    ZocAction::smOnFullScreen = ZocAction::Create(
        "Switch to full screen mode", "Leave full screen mode", Always, NotCapturing,
        [] { return bool(ZocGlobals::fullScreen); }, [] { SetFullScreen(!ZocGlobals::fullScreen); });
    // Usable only without capture and with one or several devices found by the scan; checked while
    // connected. The same handler serves RequestDisconnect.
    ZocAction::smOnToviConnect = ZocAction::Create(
        "Connect to Tovi", "Disconnect from Tovi", Always,
        [] {
            const int status = ZocToviDeviceInfo::GetStatus();
            return !ZocGlobals::hidCaptureActive &&
                   (status == ZocToviDeviceInfo::OneTovi || status == ZocToviDeviceInfo::SeveralTovis);
        },
        Connected, ToggleConnection);
    ZocAction::smOnToviSidePorts =
        ZocAction::Create("GPIO/Port", "", Connected, NotCapturing, Never, [] { ZocToviWindow::Open(); });
    // Flipping the global is the whole handler; the action is enabled only while connected.
    ZocAction::smOnMouseJiggle = ZocAction::Create(
        "Jiggle/Shake mouse to keep the device awake", "Stop jiggling/shaking mouse", Always, Connected,
        [] { return bool(ZocGlobals::mouseJiggleOn); },
        [] { ZocGlobals::mouseJiggleOn = !ZocGlobals::mouseJiggleOn; });
    ZocAction::smOnCopyScreenText = ZocAction::Create(
        "Copy the text on the target's screen to the clipboard", "", Always, Connected,
        [] { return ZocScreenTextReader::IsBusy(); }, [] { ZocScreenTextReader::Request(); });
    ZocAction::smOnCopyScreenTextRegion = ZocAction::Create(
        "Copy the text of a screen region to the clipboard (drag a rectangle on the video)", "", Always,
        ConnectedNotCapturing, [] { return ZocScreenTextReader::IsSelectingRegion(); },
        [] { ZocScreenTextReader::BeginRegionSelection(); });
    ZocAction::smOnScreenshot =
        ZocAction::Create("Take a screenshot of what the Tovi is displaying", "", Always,
                          ConnectedNotCapturing, Never, [] { ZocScreenSnapshot::TakeSnapshot(); });
    ZocAction::smOnSettingsDialog = ZocAction::Create("Change settings", "", Always, NotCapturing, Never,
                                                      [] { ZocSettingsWindow::ShowDialog(); });
    ZocAction::smOnSideMenu = ZocAction::Create(
        "Menu...", "", Always, NotCapturing, [] { return bool(ZocGlobals::menuShown); },
        [] { ZocGlobals::menuShown = !ZocGlobals::menuShown; });
    // These rows send whichever combination the settings hold for each id, and send nothing for an
    // id with no hotkey.
    ZocAction::smOnSendHotkeyToTovi_ReleaseCapture =
        ZocAction::Create("Send hotkey of releasing keyboard/mouse to the target", "", Always, Connected,
                          Never, [] { SendHotkeyById(ZocSettings::Hotkey::ReleaseCapture); });
    ZocAction::smOnSendHotkeyToTovi_FullScreen =
        ZocAction::Create("Send hotkey of toggling full screen to the target", "", Always, Connected, Never,
                          [] { SendHotkeyById(ZocSettings::Hotkey::FullScreen); });
    ZocAction::smOnSendHotkeyToTovi_PasteText =
        ZocAction::Create("Send hotkey of pasting clipboard text to the target", "", Always, Connected, Never,
                          [] { SendHotkeyById(ZocSettings::Hotkey::PasteText); });
    ZocAction::smOnSendHotkeyToTovi_AvRecord =
        ZocAction::Create("Send hotkey of A/V recording to the target", "", Always, Connected, Never,
                          [] { SendHotkeyById(ZocSettings::Hotkey::AvRecord); });
    // These rows send fixed modifier and usage combinations and are disabled while capture is
    // active.
    ZocAction::smOnSendHotkeyToTovi_CtrlAltDel =
        ZocAction::Create("Send Ctrl-Alt-Del keys to target", "", Always, ConnectedNotCapturing, Never,
                          [] { SendKeys(true, true, false, 0x4C); });
    ZocAction::smOnSendHotkeyToTovi_AltF4 =
        ZocAction::Create("Send Alt-F4 keys to target", "", Always, ConnectedNotCapturing, Never,
                          [] { SendKeys(false, true, false, 0x3D); });
    ZocAction::smOnSendHotkeyToTovi_CommandQ =
        ZocAction::Create("Send Super-Q keys to target", "", Always, ConnectedNotCapturing, Never,
                          [] { SendKeys(false, false, true, 0x14); });
    // Reached from code and the debug window only.
    ZocAction::smOnTestHarness =
        ZocAction::Create("Start the test harness", "Stop the test harness", Never, Connected, Never, [] {
            // Without a runner the click does nothing; otherwise testRunning chooses between
            // stopping and starting.
            if (!ZocGlobals::testRunner)
                return;
            if (ZocGlobals::testRunning)
                ZocGlobals::testRunner->StopTesting();
            else
                ZocGlobals::testRunner->StartTesting();
        });
    // Enabled only in the USB CDC or side UART terminal modes; checked while the terminal window
    // is shown.
    ZocAction::smOnTerminalWindow = ZocAction::Create(
        "UART Terminal", "", Always,
        [] {
            const auto mode = ZocSettings::Instance().toviConfig.features.vTermMode;
            return mode == ZoConfig::VPortMode::UsbCdc || mode == ZoConfig::VPortMode::SideUart;
        },
        [] { return ZocTerminalWindow::IsShown(); }, [] { ZocTerminalWindow::OnToggleVisibility(); });

    // Each of the kCount macro slots gets an action bound to its index. The action hides while the
    // slot's macro is empty and sends that slot when run. It goes into smList for DoActions and
    // into smOnKeyboardMacroList.
    for (int i = 0; i < ZocSettings::Macros::kCount; ++i) {
        auto macro = std::make_shared<ZocAction_KeyboardMacro>(i);
        macro->IsShown = [i] { return !ZocMacroUtils::IsEmpty(i); };
        macro->IsEnabled = NotCapturing;
        macro->DoAction = [i] { ZocMacroUtils::SendMacro(i); };
        ZocAction::smList.push_back(macro);
        ZocAction::smOnKeyboardMacroList.push_back(macro);
    }

    // A rejected information report (message input thread) takes the
    // Tovi down through the connect action.
    ZocToviMsg::hooks.requestDisconnect = [] { RequestDisconnect(); };

    // These hooks only click their actions, so the work happens in DoActions. A slot reset by
    // Clear makes the hook do nothing.
    ZocHidCapture::hooks.toggleFullScreen = [] {
        if (ZocAction::smOnFullScreen)
            ZocAction::smOnFullScreen->OnClicked();
    };
    ZocHidCapture::hooks.toggleAvRecord = [] {
        if (ZocAction::smOnAvRecord)
            ZocAction::smOnAvRecord->OnClicked();
    };
    ZocHidCapture::hooks.copyScreenText = [] {
        if (ZocAction::smOnCopyScreenText)
            ZocAction::smOnCopyScreenText->OnClicked();
    };
    // A disconnect stops capture. On another thread (unplug noticed by the
    // output thread, camera lost on the capture thread) the target gets its
    // all-zero reports at once and the main thread releases the grabs.
    const std::thread::id mainThread = std::this_thread::get_id();
    // The id captured above belongs to the thread that runs Initialize, so Initialize has to run
    // on the main thread for this branch to work.
    ZocToviDevice::hooks.stopHidCapture = [mainThread] {
        // A test run has nothing to play to once the Tovi is gone, and its
        // action needs a connection: end it here, or the operator's input
        // would stay ignored.
        if (ZocGlobals::testRunner && ZocGlobals::testRunning)
            ZocGlobals::testRunner->StopTesting();
        // On the main thread, capture can be stopped right away.
        if (std::this_thread::get_id() == mainThread) {
            ZocHidCapture::StopCapture();
            return;
        }
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::Keyboard, ZoMsg::Body::Keyboard{});
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::Mouse, ZoMsg::Body::Mouse{});
        // From other threads, the main loop does the stop when it receives this event. It is
        // posted only when the StopCapture type is nonzero.
        if (const uint32_t type = ZocEvent::Type::StopCapture) {
            SDL_Event event;
            SDL_zero(event);
            event.type = type;
            SDL_PushEvent(&event);
        }
    };
}
