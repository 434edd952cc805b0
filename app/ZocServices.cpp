#include "app/ZocServices.h"

#include "app/ZocControlServer.h"
#include "app/ZocControlService.h"
#include "app/ZocEvent.h"
#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocMainThreadTasks.h"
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
#include "vdisk/ZocVirtualDiskTovi.h"

#include <memory>

namespace {
std::unique_ptr<ZocControlService> s_controlService;
std::unique_ptr<ZocControlServer> s_controlServer;

void StartControl() {
    if (s_controlServer || !ZocSettings::Instance().general.controlSocket)
        return;
    const std::string path = ZocControlServer::DefaultPath();
    s_controlService = std::make_unique<ZocControlService>(path);
    s_controlServer = std::make_unique<ZocControlServer>(path, s_controlService->Deps());
    std::string error;
    if (s_controlServer->Start(error)) {
        ZocGlobals::controlSocketPath = path;
        return;
    }
    ZocLog::Application().Warn("No control socket: %s", error.c_str());
    s_controlServer.reset();
    s_controlService.reset();
}

void StopControl() {
    if (s_controlServer)
        s_controlServer->Stop();
    s_controlServer.reset();
    s_controlService.reset();
    ZocGlobals::controlSocketPath.clear();
}
} // namespace

bool ZocServices::Start() {
    uint32_t event = SDL_RegisterEvents(1);
    if (event == uint32_t(-1))
        ZocLog::Application().Error("Failed to register the toolbar event, error: %s", SDL_GetError());
    else
        ZocEvent::Type::ToolbarSpace = event;
    event = SDL_RegisterEvents(1);
    if (event != uint32_t(-1))
        ZocEvent::Type::StopCapture = event;
    if (!ZocGlobals::vcommPort)
        ZocGlobals::vcommPort = ZocVirtualCommPortI::CreateInstance().release();
    ZocToviDevice::hooks.setVirtualCommPort = [](bool open) {
        if (open)
            ZocGlobals::vcommPort->Open();
        else
            ZocGlobals::vcommPort->Close();
        ZocGlobals::vcommPortOpened = ZocGlobals::vcommPort->IsOpened();
    };
    ZocToviWindow::hooks.virtualPortName = [] { return ZocGlobals::vcommPort->GetDevice(); };
    ZocToviSideGpio::AtxControl::InstallHooks();
    ZocToviMsg::hooks.checkFirmwareUpdate = [] { ZocFirmware::CheckUpdateFromEmbedded(); };
    ZocFirmwareWindow::InstallHooks();
    if (!ZocGlobals::testRunner)
        ZocGlobals::testRunner = ZocTestRunner::CreateInstance();
    ZocAvRecorder::Initialize();
    ZocToviDevice::Initialize(); // with discovery and the capture thread
    ZocAvRecorder::SetCaptures(ZocToviDevice::GetVideoCapture(), ZocToviDevice::GetAudioCapture());
    ZocScreenSnapshot::SetVideoCapture(ZocToviDevice::GetVideoCapture());
    ZocScreenTextReader::SetVideoCapture(ZocToviDevice::GetVideoCapture());
    ZocToviMsg::Initialize();
    ZocVirtualDisk::Initialize(ZocGlobals::prefPath);
    ZocToviDevice::hooks.unmountVirtualDisk = [] { (void)ZocVirtualDisk::Tovi::UnMount(); };
    ZocToviDevice::hooks.disconnected = [] { ZocScreenSnapshot::CancelArmed(); };
    ZocMainThreadTasks::Open();
    StartControl();
    return ZocMainTimer::Start();
}

void ZocServices::Stop() {
    // The geometry is read while the window exists; the second call, after
    // the window is gone, leaves the settings as they are.
    if (ZocGlobals::window) {
        auto& geometry = ZocSettings::Instance().appearance.mainWindow;
        SDL_GetWindowPosition(ZocGlobals::window, &geometry.x, &geometry.y);
        SDL_GetWindowSize(ZocGlobals::window, &geometry.width, &geometry.height);
    }
    auto& terminal = ZocSettings::Instance().appearance.terminalWindow;
    ZocTerminalWindow::GetBounds(terminal.x, terminal.y, terminal.width, terminal.height);
    // The other subsystems' services stop here, in the reverse order of
    // their start, as they join Start.
    ZocMainTimer::Stop();
    // Scripts first: waiting clients are answered before what they use stops.
    ZocMainThreadTasks::Close();
    StopControl();
    ZocKeySender::Finalize(); // typing in progress ends before the channel
    if (ZocGlobals::testRunner)
        ZocGlobals::testRunner->StopTesting();
    // Recording and screenshots let go of the captures before they go.
    ZocAvRecorder::Finalize();
    ZocScreenSnapshot::Finalize();
    ZocScreenTextReader::Finalize();
    ZocAvRecorder::SetCaptures(nullptr, nullptr);
    ZocScreenSnapshot::SetVideoCapture(nullptr);
    ZocScreenTextReader::SetVideoCapture(nullptr);
    // A mounted disk is ejected while the Tovi still answers (before the
    // session's Disconnect messages), so the target sees the disk go away.
    if (ZocVirtualDisk::Tovi::IsMounted())
        (void)ZocVirtualDisk::Tovi::UnMount();
    // The session ends while the message channel still runs, so that its
    // Disconnect messages and key releases reach the Tovi.
    ZocToviDevice::Finalize();
    if (ZocGlobals::vcommPort) {
        ZocGlobals::vcommPort->Close();
        ZocGlobals::vcommPortOpened = false;
    }
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocFirmware::Finalize(); // gives up at its next request once the session is down
    ZocVirtualDisk::Finalize();
}

void ZocServices::Destroy() {
    ZocGlobals::testRunner.reset();
    delete ZocGlobals::vcommPort;
    ZocGlobals::vcommPort = nullptr;
}
