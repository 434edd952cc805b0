/*
 * Tests the video capture against a fake camera backend that each test registers with ZomCamera.
 * The tests cover opening by serial, failure messages, frame delivery to consumers, lost-camera
 * handling, and closing while another thread waits for a frame. FakeBackend owns the state the
 * test drives: queued timestamps, the lost flag, the release count and the wait gate. Every
 * FakeCamera it opens points into that state, so changes made after Open reach the open camera.
 * SetUp registers the backend before creating the capture, and TearDown destroys the capture
 * before removing the backend.
 */
#include "media/ZocVideoCapture.h"
#include "app/ZocSettings.h"
#include "platform/linux/ZomCamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

namespace {
// A camera backend with cameras whose frames the test feeds.
struct FakeCamera : ZomCameraDeviceI {
    // The spec as granted by FakeBackend::Open; GetSpec reports it.
    ZomCameraSpec spec;
    // Pointers into the owning FakeBackend, so the test can queue frames or mark the camera lost
    // after it is open; the backend must outlive the camera.
    std::deque<uint64_t>* pending;
    bool* lost;
    int* released;
    ZomCameraSpec GetSpec() const override { return spec; }
    // A lost camera wins over queued frames. Otherwise the oldest queued timestamp becomes the
    // frame, with the spec's size and slot 0, and an empty queue gives NoFrame.
    Acquire AcquireFrame(ZomCameraFrame& frame) override {
        if (*lost)
            return Acquire::Lost;
        if (pending->empty())
            return Acquire::NoFrame;
        frame.timestampNs = pending->front();
        pending->pop_front();
        frame.width = spec.width;
        frame.height = spec.height;
        frame.slot = 0;
        return Acquire::Frame;
    }
    // Counts every returned frame so a test can check that each acquired frame went back; slot -1
    // marks it as no longer held.
    void ReleaseFrame(ZomCameraFrame& frame) override {
        ++*released;
        frame.slot = -1;
    }
    bool IsLost() const override { return *lost; }
    // Waits until the test lets it go; notes its end in `destroyed`.
    std::shared_future<void> waitRelease;
    std::atomic<bool>* waiting = nullptr;
    std::atomic<bool>* destroyed = nullptr;
    // Raises `waiting` so the test knows the capture thread is inside the wait, then blocks until
    // the test sets the promise behind the shared future. Only the test that sets the backend's
    // waitRelease calls this.
    bool WaitForFrame(int) override {
        *waiting = true;
        waitRelease.wait();
        return true;
    }
    // Lets the last test see when the capture finally frees the camera.
    ~FakeCamera() override {
        if (destroyed)
            *destroyed = true;
    }
};

struct FakeBackend : ZomCameraBackendI {
    std::vector<ZomCameraInfo> cameras;
    std::deque<uint64_t> pending;
    bool lost = false;
    int released = 0;
    std::string openedId;
    ZomCameraSpec requested;
    std::shared_future<void> waitRelease;
    std::atomic<bool> waiting{false}, destroyed{false};
    void List(std::vector<ZomCameraInfo>& out) override {
        out.insert(out.end(), cameras.begin(), cameras.end());
    }
    // rfind at position 0 matches only ids that start with "fake:".
    bool Owns(const std::string& id) const override { return id.rfind("fake:", 0) == 0; }
    std::unique_ptr<ZomCameraDeviceI> Open(const std::string& id, const ZomCameraSpec& spec,
                                           std::string& error) override {
        // The broken camera is listed but fails to open with "busy", which the capture must carry
        // into its message.
        if (id == "fake:broken") {
            error = "busy";
            return nullptr;
        }
        openedId = id;
        requested = spec;
        auto camera = std::make_unique<FakeCamera>();
        camera->spec = spec;
        // Grants 30 fps whatever was asked, so the test can tell the granted rate from the
        // requested one.
        camera->spec.fpsNumerator = 30; // grants less than asked
        camera->pending = &pending;
        camera->lost = &lost;
        camera->released = &released;
        camera->waitRelease = waitRelease;
        camera->waiting = &waiting;
        camera->destroyed = &destroyed;
        return camera;
    }
};

class VideoCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<FakeBackend>();
        // Only the first entry lacks Tovi in its name; fake:1 and fake:2 carry the same serial,
        // and fake:broken has its own.
        backend->cameras = {{"fake:0", "Webcam"},
                            {"fake:1", "Tovi (1A2B3C4D17)"},
                            {"fake:2", "USB Tovi (1A2B3C4D17) second"},
                            {"fake:broken", "Tovi (DEAD0000)"}};
        ZomCamera::AddBackend(backend);
        capture = ZocVideoCaptureI::CreateInstance();
    }
    // The capture goes before its backend. The lost-camera handler is cleared because one test
    // installs a lambda that captures a local by reference.
    void TearDown() override {
        capture.reset();
        ZomCamera::RemoveBackend(backend);
        ZocVideoCapture::SetLostCameraHandler(nullptr);
    }
    std::shared_ptr<FakeBackend> backend;
    std::unique_ptr<ZocVideoCaptureI> capture;
};

struct Delivery {
    int consumer;
    uint64_t timestamp;
    uint64_t count;
};
// Consumers are plain function pointers with a null context, so deliveries go into a global that
// each test clears.
std::vector<Delivery> gDeliveries;
void RecordA(void*, const ZomCameraFrame&, uint64_t ts, uint64_t count) {
    gDeliveries.push_back({1, ts, count});
}
void RecordB(void*, const ZomCameraFrame&, uint64_t ts, uint64_t count) {
    gDeliveries.push_back({2, ts, count});
}
} // namespace

TEST_F(VideoCaptureTest, ListsToviCamerasAndOpensTheFirstMatch) {
    auto names = ZocVideoCaptureI::GetToviDevices();
    std::vector<std::string> expected{"Tovi (1A2B3C4D17)", "USB Tovi (1A2B3C4D17) second", "Tovi (DEAD0000)"};
    EXPECT_EQ(names, expected);

    // Expected to open fake:1, the first listed camera whose name carries the serial, not fake:2.
    auto response = capture->Open("1A2B3C4D17");
    ASSERT_TRUE(response.success) << response.message;
    EXPECT_EQ(backend->openedId, "fake:1");
    const auto& video = ZocSettings::Instance().device.video;
    EXPECT_EQ(backend->requested.width, video.frameWidth);
    EXPECT_EQ(backend->requested.fpsNumerator, video.refreshRate);
    EXPECT_EQ(backend->requested.format, ZomCameraSpec::kFormatYuy2);
    int w, h, fps;
    EXPECT_EQ(capture->GetSpec(w, h, fps), ZomCameraSpec::kFormatYuy2);
    EXPECT_EQ(w, video.frameWidth);
    EXPECT_EQ(fps, 30) << "the granted rate, not the requested one";
}

TEST_F(VideoCaptureTest, OpenFailuresExplainThemselves) {
    auto missing = capture->Open("FFFF");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.title, "Open Video Capture");
    EXPECT_EQ(missing.message, "The device was not found: FFFF");
    auto broken = capture->Open("DEAD0000");
    EXPECT_FALSE(broken.success);
    EXPECT_EQ(broken.message, "Failed to open camera: DEAD0000, error: busy");
    EXPECT_FALSE(capture->IsOpened());
}

TEST_F(VideoCaptureTest, DeliversFramesToConsumersInIdOrder) {
    // Before Open nothing can be captured.
    EXPECT_EQ(capture->DoCapture(), ZocVideoCaptureI::NotOpen);
    ASSERT_TRUE(capture->Open("1A2B3C4D17").success);
    gDeliveries.clear();
    int b = capture->RegisterConsumer(RecordB, nullptr);
    int a = capture->RegisterConsumer(RecordA, nullptr);
    EXPECT_LT(b, a) << "ids grow";
    // Open but nothing queued: NoFrame, and no consumer is called.
    EXPECT_EQ(capture->DoCapture(), ZocVideoCaptureI::NoFrame);
    backend->pending = {100, 200};
    // Timestamp 100 reaches both consumers, B (the lower id) then A. After B leaves, 200 reaches
    // only A, giving three deliveries in all.
    EXPECT_EQ(capture->DoCapture(), ZocVideoCaptureI::FrameDelivered);
    capture->UnRegisterConsumer(b);
    EXPECT_EQ(capture->DoCapture(), ZocVideoCaptureI::FrameDelivered);
    ASSERT_EQ(gDeliveries.size(), 3u);
    EXPECT_EQ(gDeliveries[0].consumer, 2); // registered first: lower id
    EXPECT_EQ(gDeliveries[1].consumer, 1);
    EXPECT_EQ(gDeliveries[2].consumer, 1);
    EXPECT_EQ(gDeliveries[2].timestamp, 200u);
    EXPECT_EQ(gDeliveries[2].count, 2u) << "a late consumer continues the capture's count";
    EXPECT_EQ(backend->released, 2) << "every frame goes back to the camera";
}

TEST_F(VideoCaptureTest, LostCameraIsReportedAndResetsOnClose) {
    int resets = 0;
    // The handler runs when a lost camera is closed with false, once per loss.
    ZocVideoCapture::SetLostCameraHandler([&] { ++resets; });
    ASSERT_TRUE(capture->Open("1A2B3C4D17").success);
    backend->lost = true;
    EXPECT_EQ(capture->DoCapture(), ZocVideoCaptureI::CameraLost);
    capture->Close(false);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(capture->IsOpened());
    capture->Close(false); // closing a closed capture does nothing
    EXPECT_EQ(resets, 1);

    backend->lost = false;
    ASSERT_TRUE(capture->Open("1A2B3C4D17").success);
    backend->lost = true;
    capture->Close(true); // the caller knows it is gone: only forget it
    EXPECT_EQ(resets, 1);
}

TEST_F(VideoCaptureTest, ACameraClosedDuringTheCaptureThreadsWaitLivesUntilTheWaitEnds) {
    std::promise<void> release;
    backend->waitRelease = release.get_future().share();
    ASSERT_TRUE(capture->Open("1A2B3C4D17").success);
    std::thread captureThread([&] { EXPECT_TRUE(capture->WaitForFrame(1000)); });
    // Spin until the fake camera reports that the capture thread is inside WaitForFrame.
    while (!backend->waiting)
        std::this_thread::yield();
    // The main thread neither waits for the capture thread's wait nor frees
    // the camera under it.
    EXPECT_TRUE(capture->IsOpened());
    // Must return while the wait is still blocked, leaving the camera alive under it.
    capture->Close(false);
    EXPECT_FALSE(capture->IsOpened());
    EXPECT_FALSE(backend->destroyed);
    // Only after the wait ends and the thread is joined is the camera expected to be destroyed.
    release.set_value();
    captureThread.join();
    EXPECT_TRUE(backend->destroyed);
}
