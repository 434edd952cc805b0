#include "media/ZocScreenSnapshot.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "media/ZocVideoCaptureI.h"
#include "platform/linux/ZomVideoTool.h"

#include <lodepng.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {
constexpr unsigned kPngCantOpenFile = 79;

// Lock order: captureMutex, then the capture's own lock. The consumer runs
// under the capture's lock and so takes only workerMutex, which is never
// held while calling into the capture.
struct State {
    std::mutex captureMutex; // `capture` and `consumerId` changes
    ZocVideoCaptureI* capture = nullptr;
    std::mutex workerMutex;
    std::thread worker;
    std::atomic<bool> busy{false};
    std::atomic<int> consumerId{0};
};
State& S() {
    static State state;
    return state;
}

void Notify(const std::string& text) {
    ZocNotice::Toast(ZocNotice::Kind::Info, ZocScreenSnapshot::kNotificationMs, text);
}

// Worker thread: unregisters the one-shot consumer (which cannot do it
// itself under the capture's lock), saves the picture when there is one,
// and after a pause returns the facility to idle.
void Finish(std::vector<uint8_t> rgba, int width, int height) {
    State& s = S();
    {
        std::lock_guard lock(s.captureMutex);
        if (int id = s.consumerId.exchange(0); id != 0 && s.capture)
            s.capture->UnRegisterConsumer(id);
    }
    if (!rgba.empty()) {
        std::string folder = ZocSettings::Instance().path.picturesFolder;
        std::string path = ZocUtils::String::CombinePath(
            folder, "ToviScreen-" + ZocUtils::String::GetCompactDateTimeString() + ".png");
        // A missing default folder is created; a folder that is there but
        // refuses the file is reported by the encoder's code below.
        std::error_code ec;
        std::string error;
        if (!std::filesystem::is_directory(folder, ec) &&
            !ZocUtils::Os::PrepareOutputFolder(ZocUtils::Os::UserFolder::Pictures, folder, error)) {
            ZocLog::System().Error("Unable to save screenshot %s: %s", path.c_str(), error.c_str());
            Notify("Screenshot not saved: " + error);
        } else {
            unsigned code = ZocScreenSnapshot::SavePng(path, rgba, width, height);
            if (code != 0)
                ZocLog::System().Error("Unable to save screenshot %s error %d", path.c_str(), int(code));
            else
                ZocLog::Application().Info("Screenshot saved: %s", path.c_str());
            Notify(ZocScreenSnapshot::ResultText(code, path, folder));
        }
        std::vector<uint8_t>().swap(rgba);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ZocScreenSnapshot::kCoolDownMs));
    s.busy = false;
}

void StartWorker(std::vector<uint8_t> rgba, int width, int height) {
    State& s = S();
    std::lock_guard lock(s.workerMutex);
    if (s.worker.joinable())
        s.worker.join(); // the previous one has cleared `busy`: it is at its end
    s.worker = std::thread(Finish, std::move(rgba), width, height);
}

void SnapshotConsumerCallback(void*, const ZomCameraFrame& frame, uint64_t, uint64_t) {
    State& s = S();
    if (s.busy.exchange(true))
        return;
    std::vector<uint8_t> rgba;
    std::string error;
    if (!ZocScreenSnapshot::ConvertToRgba(frame, rgba, error)) {
        std::string text = "Failed to convert pixel format to save screenshot, error: " + error;
        ZocLog::System().Error("%s", text.c_str());
        Notify(text);
        rgba.clear();
        rgba.shrink_to_fit();
    }
    StartWorker(std::move(rgba), frame.width, frame.height);
}
} // namespace

void ZocScreenSnapshot::SetVideoCapture(ZocVideoCaptureI* capture) {
    std::lock_guard lock(S().captureMutex);
    S().capture = capture;
}

bool ZocScreenSnapshot::IsBusy() {
    return S().busy || S().consumerId != 0;
}

void ZocScreenSnapshot::TakeSnapshot() {
    State& s = S();
    if (s.busy || s.consumerId != 0 || !ZocGlobals::toviConnected)
        return;
    // The worker unregisters under the same lock, so it sees the id even
    // when the first frame arrives before RegisterConsumer has returned.
    std::lock_guard lock(s.captureMutex);
    if (!s.capture || s.consumerId != 0)
        return;
    s.consumerId = s.capture->RegisterConsumer(SnapshotConsumerCallback, nullptr);
}

void ZocScreenSnapshot::CancelArmed() {
    State& s = S();
    std::lock_guard lock(s.captureMutex);
    if (s.busy)
        return; // its frame came before the disconnect: it is being saved
    const int id = s.consumerId.exchange(0);
    if (id == 0)
        return;
    if (s.capture)
        s.capture->UnRegisterConsumer(id);
    ZocLog::Application().Info("Screenshot cancelled: the Tovi was disconnected");
    Notify("Screenshot cancelled: the Tovi was disconnected");
}

void ZocScreenSnapshot::Finalize() {
    State& s = S();
    {
        std::lock_guard lock(s.captureMutex);
        if (int id = s.consumerId.exchange(0); id != 0 && s.capture)
            s.capture->UnRegisterConsumer(id);
    }
    std::thread worker;
    {
        std::lock_guard lock(s.workerMutex);
        worker = std::move(s.worker);
    }
    if (worker.joinable())
        worker.join();
    s.busy = false;
}

bool ZocScreenSnapshot::ConvertToRgba(const ZomCameraFrame& frame, std::vector<uint8_t>& rgba,
                                      std::string& error) {
    constexpr uint32_t kFourccYuy2 = 0x32595559;
    if (frame.format != kFourccYuy2) {
        error = "unsupported pixel format " + std::to_string(frame.format);
        return false;
    }
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) {
        error = "empty frame";
        return false;
    }
    size_t pitch = size_t(frame.width) * 4;
    rgba.assign(pitch * size_t(frame.height), 0);
    // The camera layer's converter (full-range matrix, as the video panel
    // shows it) gives BGRA; swap to RGBA in place.
    if (ZomVideoTool::ConvertImage(frame.width, frame.height, ZomVideoTool::kFormatYuvs, frame.pixels,
                                   frame.pitch, frame.width, frame.height, ZomVideoTool::kFormatBgra,
                                   rgba.data(), int(pitch)) != 0) {
        error = "conversion failed";
        return false;
    }
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    return true;
}

unsigned ZocScreenSnapshot::SavePng(const std::string& path, const std::vector<uint8_t>& rgba, int width,
                                    int height) {
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4)
        return 1;
    unsigned char* png = nullptr;
    size_t size = 0;
    unsigned code =
        lodepng_encode_memory(&png, &size, rgba.data(), unsigned(width), unsigned(height), LCT_RGBA, 8);
    if (code == 0)
        code = lodepng_save_file(png, size, path.c_str());
    free(png);
    return code;
}

std::string ZocScreenSnapshot::ResultText(unsigned code, const std::string& path, const std::string& folder) {
    if (code == 0)
        return "Screenshot: " + path;
    if (code == kPngCantOpenFile)
        return "File Error (" + std::to_string(code) + ") saving screenshot. Can you write to: '" + folder +
               "' ?";
    return "Error (" + std::to_string(code) + ") saving screenshot.";
}
