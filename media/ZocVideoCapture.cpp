/*
 * Opens a Tovi video device through the ZomCamera layer and hands each captured frame to the
 * registered consumers. Open picks the first device whose name contains both "Tovi (" and the
 * given string, and requests YUY2 at the configured size and rate. DoCapture, called repeatedly,
 * acquires one frame, calls every consumer with it and then releases it. mMutex guards the camera,
 * its spec and the consumer map, and is held while consumers run. A camera found lost during a
 * close that was not told about the loss runs the process-wide lost-camera handler.
 */
#include "media/ZocVideoCapture.h"

#include "app/ZocDeviceAccess.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "platform/linux/ZomCamera.h"

#include <atomic>

namespace {
// Shared by all instances; the first id is 1, so callers can use 0 to mean no consumer.
std::atomic<int> sConsumerIds{0};

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void()>& LostCameraHandler() {
    static std::function<void()> handler;
    return handler;
}
// The handler is copied under HandlerMutex and called outside it, so it may replace itself; it
// still runs with mMutex held by CloseLocked's caller.
void OnLostCameraClosed() {
    std::function<void()> handler;
    {
        std::lock_guard lock(HandlerMutex());
        handler = LostCameraHandler();
    }
    if (handler)
        handler();
}
} // namespace

std::unique_ptr<ZocVideoCaptureI> ZocVideoCaptureI::CreateInstance() {
    return std::make_unique<ZocVideoCapture>();
}

void ZocVideoCapture::SetLostCameraHandler(std::function<void()> handler) {
    std::lock_guard lock(HandlerMutex());
    LostCameraHandler() = std::move(handler);
}

void ZocVideoCapture::ForEachDevice(
    const std::function<bool(const std::string& id, const std::string& name)>& visitor) {
    for (const ZomCameraInfo& camera : ZomCamera::GetCameras()) {
        ZocLog::Video().Trace("Found video: %s", camera.name.c_str());
        // Only devices whose names contain "Tovi (" are visited; a visitor that returns false
        // stops the walk.
        if (camera.name.find("Tovi (") != std::string::npos && !visitor(camera.id, camera.name))
            break;
    }
}

std::vector<std::string> ZocVideoCaptureI::GetToviDevices() {
    std::vector<std::string> names;
    for (const ZomCameraInfo& camera : ZomCamera::GetCameras()) {
        ZocLog::Video().Trace("Found video: %s", camera.name.c_str());
        if (camera.name.find("Tovi (") != std::string::npos)
            names.push_back(camera.name);
    }
    return names;
}

ZocVideoCapture::~ZocVideoCapture() {
    std::lock_guard lock(mMutex);
    CloseLocked(false);
    mConsumers.clear();
}

ZocCaptureResponse ZocVideoCapture::Open(const std::string& idString) {
    std::string cameraId;
    ForEachDevice([&](const std::string& id, const std::string& name) {
        // Substring match: the first Tovi whose name contains idString wins, and an empty idString
        // matches the first Tovi.
        if (name.find(idString) == std::string::npos)
            return true;
        cameraId = id;
        return false;
    });
    if (cameraId.empty())
        return ZocCaptureResponse::Fail("Open Video Capture", "The device was not found: " + idString);

    std::lock_guard lock(mMutex);
    // Closing here can run the lost-camera handler when the previous camera was lost.
    CloseLocked(false);
    const auto& video = ZocSettings::Instance().device.video;
    ZomCameraSpec requested;
    requested.format = ZomCameraSpec::kFormatYuy2;
    requested.colorspace = ZomCameraSpec::kColorspaceJpeg;
    requested.width = video.frameWidth;
    requested.height = video.frameHeight;
    // A rate of 0 or below (hand-edited settings) asks for the default.
    requested.fpsNumerator =
        video.refreshRate > 0 ? video.refreshRate : ZocSettings{}.device.video.refreshRate;
    requested.fpsDenominator = 1;
    // Frame numbers passed to consumers restart from 1 after each open.
    mFrameCount = 0;

    std::string error;
    mCamera = ZomCamera::Open(cameraId, requested, error);
    // A denied device is reported with the device-access title instead of as a failure.
    if (!mCamera && ZocDeviceAccess::IsDeniedError(error))
        return ZocCaptureResponse::Told(ZocDeviceAccess::kTitle, error);
    if (!mCamera)
        return ZocCaptureResponse::Fail("Open Video Capture",
                                        "Failed to open camera: " + idString + ", error: " + error);
    mSpec = mCamera->GetSpec();
    ZocLog::Video().Info("Video capture device was opened, name: %s, format: %d, %dx%d, fps: %d/%d",
                         idString.c_str(), int(mSpec.format), mSpec.width, mSpec.height, mSpec.fpsNumerator,
                         mSpec.fpsDenominator);
    return ZocCaptureResponse::Ok();
}

void ZocVideoCapture::CloseLocked(bool deviceLost) {
    if (!mCamera)
        return;
    // deviceLost means the caller already knows about the loss; the handler runs only for a loss
    // found here. Close(true) never calls it, while Close(false) on a lost camera does.
    bool lost = deviceLost || mCamera->IsLost();
    mCamera.reset();
    mSpec = {};
    if (lost && !deviceLost)
        OnLostCameraClosed();
}

void ZocVideoCapture::Close(bool deviceLost) {
    std::lock_guard lock(mMutex);
    CloseLocked(deviceLost);
}

bool ZocVideoCapture::IsOpened() {
    std::lock_guard lock(mMutex);
    return mCamera != nullptr;
}

uint32_t ZocVideoCapture::GetSpec(int& width, int& height, int& fps) {
    std::lock_guard lock(mMutex);
    // A spec that is still empty is read again from the open camera.
    if ((mSpec.width == 0 || mSpec.height == 0) && mCamera)
        mSpec = mCamera->GetSpec();
    width = mSpec.width;
    height = mSpec.height;
    // Integer rate: 30000/1001 gives 29, and a zero denominator gives 0.
    fps = mSpec.fpsDenominator ? mSpec.fpsNumerator / mSpec.fpsDenominator : 0;
    return mSpec.format;
}

int ZocVideoCapture::RegisterConsumer(ConsumerCallback callback, void* userData) {
    std::lock_guard lock(mMutex);
    int id = ++sConsumerIds;
    mConsumers[id] = {callback, userData};
    return id;
}

void ZocVideoCapture::UnRegisterConsumer(int id) {
    std::lock_guard lock(mMutex);
    mConsumers.erase(id);
}

bool ZocVideoCapture::WaitForFrame(int timeoutMs) {
    // The shared_ptr copy keeps the camera alive during the wait even if Close resets mCamera in
    // the meantime.
    std::shared_ptr<ZomCameraDeviceI> camera;
    {
        std::lock_guard lock(mMutex);
        camera = mCamera;
    }
    // Not under the lock: the main thread asks whether the camera is open
    // every frame and must not wait for this.
    if (!camera)
        return ZocVideoCaptureI::WaitForFrame(timeoutMs);
    return camera->WaitForFrame(timeoutMs);
}

ZocVideoCaptureI::Status ZocVideoCapture::DoCapture() {
    std::lock_guard lock(mMutex);
    if (!mCamera)
        return NotOpen;
    if (mCamera->IsLost()) {
        ZocLog::Video().Info("Zombie carema detected");
        return CameraLost;
    }
    ZomCameraFrame frame;
    switch (mCamera->AcquireFrame(frame)) {
    case ZomCameraDeviceI::Acquire::NoFrame:
        return NoFrame;
    case ZomCameraDeviceI::Acquire::Lost:
        ZocLog::Video().Info("Zombie carema detected");
        return CameraLost;
    case ZomCameraDeviceI::Acquire::Frame:
        break;
    }
    // Counts only frames that were actually acquired.
    ++mFrameCount;
    // Consumers run under mMutex and before ReleaseFrame, so they must copy any pixels they keep
    // past the call.
    for (auto& [id, consumer] : mConsumers)
        if (consumer.callback)
            consumer.callback(consumer.userData, frame, frame.timestampNs, mFrameCount);
    mCamera->ReleaseFrame(frame);
    return FrameDelivered;
}
