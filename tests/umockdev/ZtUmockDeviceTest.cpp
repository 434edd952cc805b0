// Runs under zt-umock-bed: the program's own Linux paths (sysfs discovery,
// the tty, hidraw through SDL's hidapi, V4L2) against one Tovi shown by
// umockdev with tovi-sim behind it. ZT_UMOCK_REPORT names the bed's report of
// what the program asked of the devices; ZT_UMOCK_ID the Tovi's id;
// ZT_UMOCK_MJPEG_ONLY is set when the camera offers MJPEG alone.
#include "device/transport/ZocToviDeviceInfo.h"
#include "device/transport/ZocToviHidPort.h"
#include "device/transport/ZocToviUtils.h"
#include "platform/linux/ZomCamera.h"
#include "platform/linux/ZomDeviceUtils.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Info = ZocToviDeviceInfo;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> ReportLines() {
    std::vector<std::string> lines;
    std::ifstream in(Env("ZT_UMOCK_REPORT"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Reported(const std::string& line) {
    for (const std::string& l : ReportLines())
        if (l == line)
            return true;
    return false;
}

// Scans until one Tovi is listed (the first scans settle the change detection).
std::shared_ptr<const Info::ToviInfoList> ScanForOne() {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        Info::ScanDeviceProc();
        auto list = Info::GetToviInfoList();
        if (list->size() == 1)
            return list;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return Info::GetToviInfoList();
}

class UmockDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ZomDeviceUtils::SetUseSimulated(false);
        Info::Initialize();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
};
} // namespace

TEST_F(UmockDevice, DiscoveryPairsTheBridgeCameraAndAudioInput) {
    const std::string id = Env("ZT_UMOCK_ID");
    ASSERT_FALSE(id.empty());
    auto list = ScanForOne();
    ASSERT_EQ(list->size(), 1u) << "status " << Info::GetStatus();
    EXPECT_EQ(Info::GetStatus(), Info::OneTovi);
    const Info::ToviInfo& tovi = list->front();
    EXPECT_EQ(tovi.id, id);
    EXPECT_EQ(tovi.commPort, "/dev/ttyUSB0");
    EXPECT_TRUE(Info::IsCommExist("/dev/ttyUSB0"));

    // The probe over the bridged tty reads the simulator's information
    // report: its hash leads the camera's id.
    EXPECT_EQ(ZocToviUtils::GetToviIdHash("/dev/ttyUSB0"), tovi.idHash);
    // The probe's line: 2 Mbaud through BOTHER, 8N1, RTS/CTS; DTR raised and dropped.
    EXPECT_TRUE(
        Reported("tty-set ospeed=2000000 ispeed=2000000 bother=1 csize=8 parenb=0 cstopb=0 crtscts=1"));
    std::vector<std::string> modem;
    for (const std::string& line : ReportLines())
        if (line.rfind("modem ", 0) == 0)
            modem.push_back(line);
    ASSERT_GE(modem.size(), 2u);
    EXPECT_EQ(modem[0], "modem dtr=1 rts=0");
    EXPECT_EQ(modem[1], "modem dtr=0 rts=0");
}

TEST_F(UmockDevice, EdidFeatureReportReachesTheHidInterface) {
    const std::string id = Env("ZT_UMOCK_ID");
    struct Case {
        int width, height;
        unsigned code;
    } cases[] = {{1280, 1024, 16}, {1920, 1080, 10}};
    for (const Case& c : cases) {
        EXPECT_TRUE(ZocToviHidPort::SetVideoEdid(id, c.width, c.height)) << c.width;
        EXPECT_TRUE(Reported("hid-set " + std::to_string(c.code))) << c.width;
    }
    EXPECT_FALSE(ZocToviHidPort::SetVideoEdid("FFFFFFFF17", 640, 480)) << "another Tovi's serial";
}

TEST_F(UmockDevice, CameraStreamsTheSimulatorsScreen) {
    const bool mjpegOnly = !Env("ZT_UMOCK_MJPEG_ONLY").empty();
    std::string cameraId;
    for (const ZomCameraInfo& camera : ZomCamera::GetCameras())
        if (camera.name == "Tovi (" + Env("ZT_UMOCK_ID") + ")")
            cameraId = camera.id;
    ASSERT_FALSE(cameraId.empty());
    ZomCameraSpec requested;
    requested.width = 1920;
    requested.height = 1080;
    requested.fpsNumerator = 60;
    std::string error;
    auto camera = ZomCamera::Open(cameraId, requested, error);
    ASSERT_TRUE(camera) << error;
    // YUYV wins at the same rate; MJPEG when it is all there is.
    EXPECT_TRUE(Reported(mjpegOnly ? "video-format MJPG 1920x1080" : "video-format YUYV 1920x1080"));

    int frames = 0;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (frames < 5 && Clock::now() < deadline) {
        camera->WaitForFrame(50);
        ZomCameraFrame frame;
        auto got = camera->AcquireFrame(frame);
        ASSERT_NE(got, ZomCameraDeviceI::Acquire::Lost);
        if (got != ZomCameraDeviceI::Acquire::Frame)
            continue;
        ++frames;
        ASSERT_EQ(frame.width, 1920);
        ASSERT_EQ(frame.height, 1080);
        // The simulator's console: mostly dark with lighter text.
        int light = 0, dark = 0;
        for (int y = 0; y < frame.height; y += 4)
            for (int x = 0; x < frame.width; x += 4) {
                uint8_t luma = frame.pixels[size_t(y) * frame.pitch + size_t(x) * 2];
                (luma > 128 ? light : dark)++;
            }
        EXPECT_GT(light, 50) << "no text on the picture";
        EXPECT_GT(dark, light) << "not the console's dark background";
        camera->ReleaseFrame(frame);
    }
    EXPECT_EQ(frames, 5);
}
