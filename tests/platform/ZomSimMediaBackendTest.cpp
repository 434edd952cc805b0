// The application's camera, audio and discovery layers against a real
// tovi-sim process.
#include "app/ZocSettings.h"
#include "device/transport/ZocToviDeviceInfo.h"
#include "media/ZocMicrophone.h"
#include "platform/linux/ZomAudio.h"
#include "platform/linux/ZomCamera.h"
#include "platform/linux/ZomDeviceUtils.h"
#include "sim/SimProcess.h"
#include "sim/ZotSimMediaWriter.h"
#include "sim/ZotSimRegistry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Each test starts its own tovi-sim with a fixed uid and 1920x1080 at 60 video, and points the
// registry variable at its folder. It keeps the registered id. TearDown clears the variable so
// later tests do not see a finished simulator.
class SimBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.Start({"--uid", "0123456789ABCDEF", "--video", "1920x1080@60"});
        setenv("ZT_SIM_REGISTRY", sim.Dir().c_str(), 1);
        id = sim.Entry()["id"];
    }
    void TearDown() override { unsetenv("ZT_SIM_REGISTRY"); }
    SimProcess sim;
    std::string id;
};

// Returns the id of the first listed camera with this display name, or an empty string when none
// matches.
std::string FindCamera(const std::string& name) {
    for (const auto& camera : ZomCamera::GetCameras())
        if (camera.name == name)
            return camera.id;
    return {};
}
} // namespace

TEST_F(SimBackendTest, CameraDeliversFramesAtTheRequestedSizeAndIsLostWhenUnplugged) {
    std::string cameraId = FindCamera("Tovi (" + id + ")");
    ASSERT_FALSE(cameraId.empty());
    ZomCameraSpec wanted;
    wanted.width = 1280;
    wanted.height = 720;
    wanted.fpsNumerator = 30;
    std::string error;
    // A 1280x720 at 30 request against a 1920x1080 at 60 source; the spec checks show the camera
    // honours both size and rate.
    auto camera = ZomCamera::Open(cameraId, wanted, error);
    ASSERT_TRUE(camera) << error;
    EXPECT_EQ(camera->GetSpec().width, 1280);
    EXPECT_EQ(camera->GetSpec().fpsNumerator, 30);

    int frames = 0;
    uint64_t lastTimestamp = 0;
    ASSERT_TRUE(WaitUntil([&] {
        ZomCameraFrame frame;
        if (camera->AcquireFrame(frame) == ZomCameraDeviceI::Acquire::Frame) {
            EXPECT_EQ(frame.width, 1280);
            // A pitch of 2560 for 1280 pixels means two bytes a pixel and no row padding.
            EXPECT_EQ(frame.pitch, 2560);
            // Timestamps must strictly rise. lastTimestamp starts at 0, so the first frame only
            // needs a positive one, and each frame is released before the next acquire.
            EXPECT_GT(frame.timestampNs, lastTimestamp);
            lastTimestamp = frame.timestampNs;
            camera->ReleaseFrame(frame);
            ++frames;
        }
        return frames >= 5;
    }));

    // A size the camera does not offer is refused with a reason.
    wanted.width = 1366;
    wanted.height = 768;
    // The refusal must name the size asked for, 1366x768.
    EXPECT_FALSE(ZomCamera::Open(cameraId, wanted, error));
    EXPECT_NE(error.find("1366x768"), std::string::npos) << error;

    // After unplug, the already open camera reports Lost and the listing drops it.
    sim.Ctl("unplug");
    EXPECT_TRUE(WaitUntil([&] {
        ZomCameraFrame frame;
        return camera->AcquireFrame(frame) == ZomCameraDeviceI::Acquire::Lost;
    }));
    EXPECT_TRUE(FindCamera("Tovi (" + id + ")").empty()) << "an unplugged camera is no longer listed";
}

TEST_F(SimBackendTest, AudioInputStreamsStereoSamples) {
    std::string name = ZocMicrophone::GetDeviceIdByIdString(id);
    ASSERT_EQ(name, "Tovi (" + id + ")");
    std::string error;
    auto input = ZomAudio::OpenInput(name, error);
    ASSERT_TRUE(input) << error;
    size_t total = 0;
    ASSERT_TRUE(WaitUntil([&] {
        if (input->Available() > 0) {
            uint8_t buffer[8192];
            long got = input->Read(buffer, sizeof(buffer));
            EXPECT_EQ(got % 4, 0) << "whole stereo frames";
            total += size_t(got);
        }
        // 48000 stereo 16-bit frames a second at 4 bytes each is 192000 bytes, so 48000 bytes is a
        // quarter second.
        return total >= 48000; // a quarter of a second of sound
    }));
}

TEST_F(SimBackendTest, DiscoveryFindsTheSimulatedTovi) {
    // Roots at a missing path make ScanDeviceProc find no real hardware, after ResetCaches has
    // cleared earlier results. The real roots return before listing.
    ZomDeviceUtils::SetRoots("/nonexistent", "/nonexistent"); // no real devices
    ZocToviDeviceInfo::ResetCaches();
    ZocToviDeviceInfo::ScanDeviceProc();
    ZomDeviceUtils::SetRoots("/sys", "/dev");
    // The real /dev is out of the way, so GetDevices only lists the simulator.
    auto list = ZocToviDeviceInfo::GetToviInfoList();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, id);
    // The one device must carry the simulator's id and use its registered serial terminal as the
    // comm port.
    EXPECT_EQ((*list)[0].commPort, sim.Entry()["serial"].get<std::string>());
    EXPECT_EQ(ZocToviDeviceInfo::GetStatus(), ZocToviDeviceInfo::OneTovi);
}

namespace {
// An audio stream written by the test itself, registered as a simulated
// Tovi of this process: every 4-byte stereo frame holds its own index.
class OwnAudioStream {
public:
    // 480 frames at 48000 Hz is 10 ms; at 4 bytes a frame a slot holds 1920 bytes.
    static constexpr uint32_t kBlockFrames = 480; // 10 ms
    OwnAudioStream() {
        base = std::filesystem::temp_directory_path() / ("zt-audio-ring-" + std::to_string(getpid()));
        std::filesystem::create_directories(base / "devices");
        chmod(base.c_str(), 0700);
        chmod((base / "devices").c_str(), 0700);
        setenv("ZT_SIM_REGISTRY", base.c_str(), 1);
        // The registry accepts only a pseudo-terminal of this user with mode 0600. master stays
        // open until the destructor so the slave keeps existing.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        char pty[128] = {};
        ptsname_r(master, pty, sizeof pty);
        chmod(pty, 0600);

        ZotSimMediaWriter::Params params;
        params.kind = ZotSimMedia::Kind::Audio;
        params.slotCount = 8;
        params.payloadCapacity = kBlockFrames * 4;
        params.sampleRate = 48000;
        params.channels = 2;
        params.bitsPerSample = 16;
        params.framesPerBlock = kBlockFrames;
        std::string error;
        const std::string shm = "/zt-audio-ring-" + std::to_string(getpid());
        EXPECT_TRUE(writer.Create(shm, params, error)) << error;

        ZotSimRegistry::ProcessIdentity self;
        ZotSimRegistry::ReadProcessIdentity(getpid(), self);
        // This process's pid, exe name and start time make the registry treat the writer as alive;
        // the file is made 0600 for the same reason.
        const nlohmann::json entry = {{"id", "00000000AA"},  {"serial", pty},
                                      {"pid", getpid()},     {"exe", self.name},
                                      {"start", self.start}, {"audio", {{"name", name}, {"shm", shm}}}};
        std::ofstream(base / "devices" / "00000000AA.json") << entry.dump();
        chmod((base / "devices" / "00000000AA.json").c_str(), 0600);
    }
    ~OwnAudioStream() {
        writer.Destroy();
        unsetenv("ZT_SIM_REGISTRY");
        std::filesystem::remove_all(base);
        close(master);
    }
    void PublishBlock() {
        // Each uint32 fills one 4-byte stereo frame with its running index, so a reader can detect
        // any gap, repeat or reordering.
        auto* frames = reinterpret_cast<uint32_t*>(writer.BeginSlot());
        for (uint32_t i = 0; i < kBlockFrames; ++i)
            frames[i] = next++;
        writer.Publish(1, kBlockFrames * 4);
    }

    const std::string name = "Tovi (00000000AA)";
    std::filesystem::path base;
    int master = -1;
    ZotSimMediaWriter writer;
    uint32_t next = 0; // index of the next frame written
};

// Reads `size` bytes and checks that they continue the frame indices from `expected`.
void ReadInOrder(ZomAudioInputI& input, size_t size, uint32_t& expected) {
    std::vector<uint8_t> bytes(size);
    const long got = input.Read(bytes.data(), bytes.size());
    // A short read is allowed but must end on a frame boundary; expected advances so the next call
    // continues the check.
    ASSERT_EQ(got % 4, 0);
    for (long at = 0; at < got; at += 4) {
        uint32_t index;
        std::memcpy(&index, bytes.data() + at, 4);
        ASSERT_EQ(index, expected) << "byte " << at << " of a read of " << size;
        ++expected;
    }
}
} // namespace

TEST(SimAudioInput, KeepsOrderAcrossItsRingAndOnlyTheNewestSecondWhenBehind) {
    OwnAudioStream stream;
    std::string error;
    auto input = ZomAudio::OpenInput(stream.name, error);
    ASSERT_TRUE(input) << error;
    constexpr size_t kSecond = 48000 * 4;

    // Three seconds through the one-second ring, read in pieces that do not
    // divide the blocks or the ring: every wrap lands somewhere else.
    uint32_t expected = 0;
    // 300 blocks of 480 frames are 144000 frames, three seconds. Each block adds 1920 bytes and
    // two reads take up to 2008, so the reader keeps pace. 1004 bytes is 251 frames, which divides
    // neither a block nor the second.
    for (int block = 0; block < 300; ++block) {
        stream.PublishBlock();
        ASSERT_GT(input->Available(), 0u);
        ReadInOrder(*input, 1004, expected);
        ReadInOrder(*input, 1004, expected);
    }
    // Available first takes in anything pending; the read then drains the rest, so the indices
    // must reach stream.next.
    input->Available();
    ReadInOrder(*input, kSecond, expected);
    EXPECT_EQ(expected, stream.next);
    EXPECT_EQ(input->Available(), 0u);

    // A second and a half unread: the oldest half second is gone, the
    // newest second comes out whole and in order.
    for (int block = 0; block < 150; ++block) {
        stream.PublishBlock();
        if (block % 4 == 3)
            input->Available();
    }
    ASSERT_EQ(input->Available(), kSecond);
    // The oldest kept frame is 48000 before the next to be written. Asking for 4 bytes more than a
    // second shows the read stops at what is held.
    expected = stream.next - 48000;
    ReadInOrder(*input, kSecond + 4, expected);
    EXPECT_EQ(expected, stream.next);
    EXPECT_EQ(input->Available(), 0u);
}
