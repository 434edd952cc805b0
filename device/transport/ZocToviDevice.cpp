/*
 * Keeps one session with a Tovi. The serial port, audio capture and video capture live in a
 * process-wide Endpoints record, created by Initialize and freed by Finalize. Connect opens the
 * port, then audio (whose failure only warns), then video; on success it marks the state Up and
 * wakes the capture thread. Disconnect forces the state Down, flushes the queued messages and
 * closes everything under sMutex. The capture thread claims each round by moving the state from Up
 * to Capturing, so Disconnect can wait for a round to end before closing the endpoints under it.
 * An unplug noticed on another thread reaches the capture thread through sUnplugPending.
 */
#include "device/transport/ZocToviDevice.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocAutoConnect.h"
#include "device/transport/ZocCommPort.h"
#include "device/transport/ZocToviHidPort.h"
#include "media/ZocAudioCaptureI.h"
#include "media/ZocVideoCapture.h"

#include <chrono>
#include <memory>
#include <pthread.h>

namespace {
// Null until Initialize and again after Finalize; the getters below hand out the raw pointers, and
// the unique_ptrs keep ownership.
struct Endpoints {
    std::unique_ptr<ZocCommPortI> comm;
    std::unique_ptr<ZocAudioCaptureI> audio;
    std::unique_ptr<ZocVideoCaptureI> video;
};
// A function-local static, built on first use, so the record exists whenever Initialize, a getter
// or the capture loop first reaches it.
Endpoints& Ends() {
    static Endpoints endpoints;
    return endpoints;
}

// How long a disconnect waits for what it queued to be written.
constexpr int kFlushTimeoutMs = 500;

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

ZocVideoCaptureI* ZocToviDevice::GetVideoCapture() {
    return Ends().video.get();
}
ZocAudioCaptureI* ZocToviDevice::GetAudioCapture() {
    return Ends().audio.get();
}
ZocCommPortI* ZocToviDevice::GetCommPort() {
    return Ends().comm.get();
}

// Only the first call after a Finalize does any work, because the exchange returns true for every
// later call. The capture thread starts last, after the endpoints it uses exist.
void ZocToviDevice::Initialize() {
    if (sInitialized.exchange(true))
        return;
    Endpoints& ends = Ends();
    ends.comm = ZocCommPortI::CreateInstance();
    ends.audio = ZocAudioCaptureI::CreateInstance();
    ends.video = ZocVideoCaptureI::CreateInstance();

    // A camera that went away while open: the camera layer re-enumerates
    // before the Tovi is opened again.
    ZocVideoCapture::SetLostCameraHandler([] { ZocToviDeviceInfo::ResetVideoSubSystem(false); });
    // A failing write on a port whose device is gone (output thread).
    ZocCommPort::unplugHooks.disconnectUnplugged = [] { RequestUnpluggedDisconnect(); };

    ZocToviDeviceInfo::Initialize();
    CreateThread();
}

void ZocToviDevice::Finalize() {
    // A scan started after an earlier Finalize (a loop run again) is joined
    // too: a thread object left joinable ends the process at exit.
    ZocToviDeviceInfo::Finalize();
    // Discovery is joined even when not initialised. The exchange then makes the rest run once per
    // Initialize. The capture thread is stopped before Disconnect so no capture round runs during
    // the close, and the hooks are cleared before the endpoints are destroyed under sMutex.
    if (!sInitialized.exchange(false))
        return;
    ZocToviHidPort::WaitForBackground();
    ShutdownThread();
    Disconnect(false);
    ZocToviMsg::hooks.requestDisconnect = nullptr;
    ZocCommPort::unplugHooks.disconnectUnplugged = nullptr;
    ZocVideoCapture::SetLostCameraHandler(nullptr);
    std::lock_guard lock(sMutex);
    Endpoints& ends = Ends();
    ends.comm.reset();
    ends.audio.reset();
    ends.video.reset();
}

// Does nothing while a thread is already running. sStop is cleared before the thread starts, so
// the loop's first check does not exit at once; IsConnected reads the same flag.
void ZocToviDevice::CreateThread() {
    std::lock_guard lock(sThreadMutex);
    if (sThread.joinable())
        return;
    sStop = false;
    sThread = std::thread(CaptureLoop);
}

// The wake makes a loop that is waiting while Down see the stop and return. Without it the join
// could block until a connection came up.
void ZocToviDevice::ShutdownThread() {
    std::lock_guard lock(sThreadMutex);
    sStop = true;
    WakeCaptureLoop();
    if (sThread.joinable())
        sThread.join();
}

// Example: a rate of 60 gives 150 / 60 = 2 ms, a rate of 200 gives 0, which is raised to 1 ms, and
// a rate of 0 or below gives 150 / 30 = 5 ms.
int ZocToviDevice::GetCaptureSleepMs(int refreshRate) {
    if (refreshRate <= 0)
        return 150 / 30;
    int ms = 150 / refreshRate;
    return ms < 1 ? 1 : ms;
}

// Only sets the flag and wakes the loop. The disconnect itself runs on the capture thread at the
// top of its next round, so the calling thread does no disconnect work.
void ZocToviDevice::RequestUnpluggedDisconnect() {
    sUnplugPending = true;
    WakeCaptureLoop();
}

void ZocToviDevice::CaptureLoop() {
    pthread_setname_np(pthread_self(), "zt-capture"); // shown by top -H and in benchmarks
    // The pause between rounds ends early when the camera has a frame, so a
    // frame is converted as it arrives rather than up to a pause later. A
    // wake that brought no frame makes the next pause a plain sleep: a
    // camera that keeps saying "ready" cannot spin this loop.
    bool wokenByCamera = false, plainPause = false;
    while (!sStop) {
        // The exchange clears the flag as it reads it, so one request leads to exactly one
        // Disconnect(true).
        if (sUnplugPending.exchange(false))
            Disconnect(true);
        uint32_t expected = Up;
        // Only an Up session is captured. Moving it to Capturing tells Disconnect that a round is
        // running, so it waits instead of closing the endpoints during the capture.
        if (sState.compare_exchange_strong(expected, Capturing)) {
            Endpoints& ends = Ends();
            ends.audio->DoCapture();
            const ZocVideoCaptureI::Status status = ends.video->DoCapture();
            // A closed or lost camera ends the session from this thread. The state is set Down
            // first, so the Disconnect below finds Down at once and does not wait on its own
            // round.
            if (status == ZocVideoCaptureI::NotOpen || status == ZocVideoCaptureI::CameraLost) {
                sState = Down;
                Disconnect(false);
            } else {
                if (status == ZocVideoCaptureI::FrameDelivered)
                    sVideoFrameAvailable = true;
                // Example: the last wait returned true but this round delivered no frame, so the
                // next pause is a sleep. A round that delivers a frame keeps the frame-driven
                // wait.
                plainPause = wokenByCamera && status != ZocVideoCaptureI::FrameDelivered;
                // Not a plain store: a Disconnect that gave up waiting has
                // already forced the state down.
                expected = Capturing;
                sState.compare_exchange_strong(expected, Up);
            }
        }
        // Checked after the round, so a Disconnect during it, or a forced Down, puts the loop
        // straight into the wait.
        if (sState.load() == Down) {
            // Nothing to capture: no polling until a connection comes up.
            std::unique_lock lock(sWakeMutex);
            // The predicate also covers a stop and an unplug request, which both come with
            // WakeCaptureLoop, and it ignores spurious wakeups.
            sWake.wait(lock, [] { return sStop.load() || sUnplugPending.load() || sState.load() != Down; });
        } else {
            // The refresh rate is read again every round, so a settings change takes effect at the
            // next pause.
            const int pauseMs = GetCaptureSleepMs(ZocSettings::Instance().device.video.refreshRate);
            wokenByCamera = false;
            if (plainPause)
                SleepMs(pauseMs);
            else
                wokenByCamera = Ends().video->WaitForFrame(pauseMs);
        }
    }
}

void ZocToviDevice::WakeCaptureLoop() {
    // Taking the mutex orders the caller's store before the loop's check.
    { std::lock_guard lock(sWakeMutex); }
    sWake.notify_all();
}

// The characters at index 8 and 9 become the two parts, so the id must have at least 10
// characters; a shorter id gives the zero version.
ZocVersion ZocToviDevice::GetAvFirmwareVersion(const std::string& id) {
    if (id.size() < 10)
        return ZocVersion(char(0), char(0));
    return ZocVersion(id[8], id[9]);
}

// Example: 1.7 and 2.0 are supported, 1.6 and 0.9 are not.
bool ZocToviDevice::IsEdidSupported(const ZocVersion& avVersion) {
    return avVersion.major > 1 || (avVersion.major == 1 && avVersion.minor >= 7);
}

// syncTargetResolution takes precedence over enable4kInput when both are set.
void ZocToviDevice::GetEdidResolution(int& width, int& height) {
    const auto& video = ZocSettings::Instance().device.video;
    if (video.syncTargetResolution) {
        width = video.frameWidth;
        height = video.frameHeight;
    } else if (video.enable4kInput) {
        width = 4096;
        height = 2160;
    } else {
        width = 0;
        height = 0;
    }
}

// Returns true at once when the port is open and the capture thread is running. Otherwise it
// resolves the selection, then opens the port, audio and video in that order under sMutex.
bool ZocToviDevice::Connect() {
    Endpoints& ends = Ends();
    if (!sInitialized || !ends.comm)
        return false;
    if (!sStop && ends.comm->IsOpened())
        return true;

    ZocToviDeviceInfo::ToviInfo selected;
    bool found = ZocToviDeviceInfo::GetSelectedTovi(
        nullptr, [&](const ZocToviDeviceInfo::ToviInfo& tovi) { selected = tovi; });
    // No selection means either that none is plugged in, or that several are and none matches the
    // saved id; the list is fetched again here only to pick the message.
    if (!found) {
        if (ZocToviDeviceInfo::GetToviInfoList()->size() > 1)
            ZocNotice::Dialog("Connect Tovi",
                              "Multiple Tovis are plugged in, please choose one from Settings dialog");
        else
            ZocNotice::Dialog("Connect to Tovi", "No Tovi is plugged in");
        return false;
    }

    // The version is published before the EDID check, so it is set even for firmware too old for
    // EDID.
    const ZocVersion avVersion = GetAvFirmwareVersion(selected.id);
    ZocVersion::AvFirmwareVersion.Set(avVersion);
    if (!IsEdidSupported(avVersion)) {
        ZocLog::Video().Info("Ignore EDID setting due to un-supported A/V firmware");
    } else {
        int width = 0, height = 0;
        GetEdidResolution(width, height);
        // Off this (the UI) thread; a failure does not stop the connection.
        ZocToviHidPort::SetVideoEdidInBackground(selected.id, width, height);
    }

    // Held through the opens and the success bookkeeping, so Disconnect and ReOpenPort cannot run
    // against a half-open session.
    std::lock_guard lock(sMutex);
    sUnplugPending = false; // about an earlier session
    // The port is opened between LockCommPortToOpen and UnLockCommPort. The session port is
    // recorded, or cleared on failure, before the unlock.
    ZocToviDeviceInfo::LockCommPortToOpen();
    ZocCaptureResponse response = ends.comm->Open(selected.commPort);
    // From now on discovery leaves this port alone until it is closed.
    ZocToviDeviceInfo::SetSessionPortLocked(response.success ? selected.commPort : std::string());
    ZocToviDeviceInfo::UnLockCommPort();

    // Audio is skipped when muted, and its failure only warns; only the port and video decide the
    // result.
    if (response.success && !ZocSettings::Instance().device.audio.mute) {
        ZocCaptureResponse audio = ends.audio->Open(selected.id);
        if (!audio.success) {
            ZocLog::Audio().Warn("Audio capture device was not opened, reason: %s", audio.message.c_str());
            ZocNotice::Toast(ZocNotice::Kind::Warning, 4000, audio.message);
        }
    }
    if (response.success)
        response = ends.video->Open(selected.id);

    // The state becomes Up only after every open and the config packet, and then the capture loop
    // is woken from its wait on Down.
    if (response.success) {
        sConnected = selected;
        ZoMsg::Body::ToviConfig& config = ZocSettings::Instance().toviConfig;
        config.logLevel = static_cast<uint16_t>(ZocLog::ToviDevice().GetLevel());
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::ToviConfig, config);
        if (hooks.setupAtxPins)
            hooks.setupAtxPins();
        if (hooks.setVirtualCommPort)
            hooks.setVirtualCommPort(config.features.vCommMode != ZoConfig::VPortMode::Disabled);
        ZocAutoConnect::OnConnected(selected.id);
        sState = Up;
        WakeCaptureLoop();
        ZocGlobals::UpdateDisplayInfo();
        return true;
    }

    // Runs with sMutex still held and closes all three endpoints, whichever of them opened.
    CloseAllLocked(false);
    // A response the operator was already told about gets only a short toast with its title;
    // otherwise the title and message go to a dialog.
    if (response.told)
        ZocNotice::Toast(ZocNotice::Kind::Warning, 6000, response.title);
    else
        ZocNotice::Dialog(response.title, response.message);
    return false;
}

// Both callers here hold sMutex. Audio and video close before the port, with a 10 ms pause
// between. The session port record is cleared last, under the discovery lock, so discovery no
// longer leaves that port alone.
void ZocToviDevice::CloseAllLocked(bool deviceLost) {
    Endpoints& ends = Ends();
    if (ends.audio)
        ends.audio->Close();
    if (ends.video)
        ends.video->Close(deviceLost);
    SleepMs(10);
    if (ends.comm)
        ends.comm->Close();
    ZocToviDeviceInfo::LockCommPortToOpen();
    ZocToviDeviceInfo::SetSessionPortLocked({});
    ZocToviDeviceInfo::UnLockCommPort();
}

void ZocToviDevice::SetConnectedForTesting(const ZocToviDeviceInfo::ToviInfo& tovi) {
    std::lock_guard lock(sMutex);
    sConnected = tovi;
}

// Fails when no Tovi is recorded as connected, so a reopen cannot follow a Disconnect that has
// already cleared sConnected.
bool ZocToviDevice::ReOpenPort(std::string& message) {
    std::lock_guard lock(sMutex);
    ZocCommPortI* comm = ZocToviMsg::GetCommPort(); // the session's port
    if (sConnected.id.empty() || !comm) {
        message = "no Tovi is connected";
        return false;
    }
    ZocToviDeviceInfo::LockCommPortToOpen();
    const ZocCaptureResponse response = comm->ReOpen();
    ZocToviDeviceInfo::UnLockCommPort();
    message = response.message;
    return response.success;
}

void ZocToviDevice::Disconnect(bool unplugged) {
    ZocLog::Application().Info("To disconnect Tovi");

    uint32_t expected = Up;
    // Waits for a capture round to finish. Up becomes Down at once and Down ends the loop.
    // Capturing is retried every 2 ms up to 100 times, about 200 ms. After that the store below
    // forces Down, and the loop's own compare-exchange back to Up then fails.
    for (int i = 0; i < 100 && !sState.compare_exchange_strong(expected, Down); ++i) {
        if (expected == Down)
            break;
        expected = Up;
        SleepMs(2);
    }
    sState = Down;

    (void)ZocToviMsg::PushPacket(ZoMsg::Type::Disconnect);
    (void)ZocToviMsg::PushPacket(ZoMsg::Type::Disconnect);

    if (hooks.unmountVirtualDisk)
        hooks.unmountVirtualDisk();
    if (hooks.disconnected)
        hooks.disconnected();
    if (ZocGlobals::hidCaptureActive && hooks.stopHidCapture)
        hooks.stopHidCapture();
    // The Disconnect messages and the key releases go out before the port closes.
    ZocToviMsg::Flush(kFlushTimeoutMs);

    std::lock_guard lock(sMutex);
    // The Tovi counts as lost when the caller says so, or, for a live session, when its serial
    // path is no longer listed. The same flag goes to the auto-connect record and to the video
    // close.
    const bool wasConnected = !sConnected.id.empty();
    bool lost = unplugged;
    if (!lost && wasConnected)
        lost = !ZocToviDeviceInfo::IsCommExist(sConnected.commPort);
    if (wasConnected)
        ZocAutoConnect::OnDisconnected(sConnected.id, lost);
    sConnected = {};
    CloseAllLocked(lost);
    ResetGlobals();
}

void ZocToviDevice::ResetGlobals() {
    ZocGlobals::toviState.Set({});
    ZocGlobals::toviInfo.Set({});
    ZocGlobals::toviConnected = false;
    ZocGlobals::toviInfoRefused = false;
    ZocGlobals::atxPowerOn = false;
    ZocGlobals::atxHddLedOn = false;
    ZocVersion::FirmwareVersion.Set(ZocVersion(0, 0));
    ZocGlobals::longInfoWait = false;
    ZocGlobals::titleDirty = true;
}

// False while the capture thread is stopped, even if the port is still open.
bool ZocToviDevice::IsConnected() {
    if (sStop)
        return false;
    ZocCommPortI* comm = Ends().comm.get();
    return comm && comm->IsOpened();
}

// Unlike IsConnected, ignores sStop and counts any single open endpoint.
bool ZocToviDevice::IsAnyConnected() {
    Endpoints& ends = Ends();
    return (ends.comm && ends.comm->IsOpened()) || (ends.audio && ends.audio->IsOpened()) ||
           (ends.video && ends.video->IsOpened());
}

ZocToviDeviceInfo::ToviInfo ZocToviDevice::GetConnectedTovi() {
    std::lock_guard lock(sMutex);
    return sConnected;
}
