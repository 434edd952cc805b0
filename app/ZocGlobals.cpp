#include "app/ZocGlobals.h"

#include "app/ZocLog.h"
#include "app/ZocMainTimer.h"
#include "app/ZocSettings.h"
#include "device/firmware/ZocFirmware.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/sideports/ZocToviSideGpio.h"
#include "device/transport/ZocToviDevice.h"
#include "device/transport/ZocVirtualCommPortI.h"
#include "input/ZocKeySender.h"
#include "input/ZocTestRunner.h"
#include "media/ZocAvRecorder.h"
#include "media/ZocScreenSnapshot.h"
#include "media/ZocScreenTextReader.h"
#include "terminal/ZocTerminalWindow.h"
#include "ui/ZocFirmwareWindow.h"
#include "ui/ZocToviWindow.h"
#include "ui/ZocUi.h"
#include "vdisk/ZocVirtualDiskTovi.h"

bool ZocGlobals::Initialize() {
    uint32_t event = SDL_RegisterEvents(1);
    if (event == uint32_t(-1))
        ZocLog::Application().Error("Failed to register the toolbar event, error: %s", SDL_GetError());
    else
        ZocEvent::Type::ToolbarSpace = event;
    event = SDL_RegisterEvents(1);
    if (event != uint32_t(-1))
        ZocEvent::Type::StopCapture = event;
    if (!vcommPort)
        vcommPort = ZocVirtualCommPortI::CreateInstance().release();
    ZocToviDevice::hooks.setVirtualCommPort = [](bool open) {
        if (open)
            vcommPort->Open();
        else
            vcommPort->Close();
        vcommPortOpened = vcommPort->IsOpened();
    };
    ZocToviWindow::hooks.virtualPortName = [] { return vcommPort->GetDevice(); };
    ZocToviSideGpio::AtxControl::InstallHooks();
    ZocToviMsg::hooks.checkFirmwareUpdate = [] { ZocFirmware::CheckUpdateFromEmbedded(); };
    ZocFirmwareWindow::InstallHooks();
    if (!testRunner)
        testRunner = ZocTestRunner::CreateInstance();
    ZocAvRecorder::Initialize();
    ZocToviDevice::Initialize(); // with discovery and the capture thread
    ZocAvRecorder::SetCaptures(ZocToviDevice::GetVideoCapture(), ZocToviDevice::GetAudioCapture());
    ZocScreenSnapshot::SetVideoCapture(ZocToviDevice::GetVideoCapture());
    ZocScreenTextReader::SetVideoCapture(ZocToviDevice::GetVideoCapture());
    ZocToviMsg::Initialize();
    ZocVirtualDisk::Initialize(prefPath);
    ZocToviDevice::hooks.unmountVirtualDisk = [] { (void)ZocVirtualDisk::Tovi::UnMount(); };
    return ZocMainTimer::Start();
}

void ZocGlobals::Finalize() {
    // The geometry is read while the window exists; the second call, after
    // the window is gone, leaves the settings as they are.
    if (window) {
        auto& geometry = ZocSettings::Instance().appearance.mainWindow;
        SDL_GetWindowPosition(window, &geometry.x, &geometry.y);
        SDL_GetWindowSize(window, &geometry.width, &geometry.height);
    }
    auto& terminal = ZocSettings::Instance().appearance.terminalWindow;
    ZocTerminalWindow::GetBounds(terminal.x, terminal.y, terminal.width, terminal.height);
    // The other subsystems' services stop here, in the reverse order of
    // their start, as they join Initialize.
    ZocMainTimer::Stop();
    ZocKeySender::Finalize(); // typing in progress ends before the channel
    if (testRunner)
        testRunner->StopTesting();
    // Recording and screenshots let go of the captures before they go.
    ZocAvRecorder::Finalize();
    ZocScreenSnapshot::Finalize();
    ZocScreenTextReader::Finalize();
    ZocAvRecorder::SetCaptures(nullptr, nullptr);
    ZocScreenSnapshot::SetVideoCapture(nullptr);
    ZocScreenTextReader::SetVideoCapture(nullptr);
    // The session ends while the message channel still runs, so that its
    // Disconnect messages and key releases reach the Tovi.
    ZocToviDevice::Finalize();
    if (vcommPort) {
        vcommPort->Close();
        vcommPortOpened = false;
    }
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocFirmware::Finalize(); // gives up at its next request once the session is down
    ZocVirtualDisk::Finalize();
}

void ZocGlobals::Destroy() {
    testRunner.reset();
    delete vcommPort;
    vcommPort = nullptr;
}

bool ZocGlobals::IsVideoLargerThanDisplay(int frameWidth, int frameHeight, int displayWidth,
                                          int displayHeight) {
    return frameWidth > displayWidth || frameHeight > displayHeight - 150;
}

void ZocGlobals::UpdateDisplayInfo() {
    if (!window)
        return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    uint32_t id = ZocUi::FindDisplay(x, y);
    displayId = id;
    SDL_DisplayMode mode;
    if (id != 0 && SDL_GetCurrentDisplayMode(int(id) - 1, &mode) == 0) {
        displayWidth = mode.w;
        displayHeight = mode.h;
    }
    const auto& video = ZocSettings::Instance().device.video;
    videoLargerThanDisplay =
        IsVideoLargerThanDisplay(video.frameWidth, video.frameHeight, displayWidth, displayHeight);
}
