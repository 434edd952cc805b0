/*
 * Tests the A/V recorder by loading the fake recorder module, reading its call log, and feeding
 * frames and audio blocks through the fake captures. The fixture points the videos folder at a
 * temporary folder, initialises the recorder with the fake library, clears the log and installs
 * the captures. TearDown finalises, removes the captures and resets the mute setting. Tests run
 * Start, Deliver and Stop, then check GetStats and the log. They cover time arithmetic, libraries
 * that fail to load, what Open receives, frame timelines and drops, refused starts, notifications,
 * a blocked encoder, and audio after a gap.
 */
#include "media/ZocAvRecorder.h"

#include "FakeAvRecorder.h"
#include "FakeCaptures.h"
#include "app/AppTestLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {
// Nanoseconds in one millisecond.
constexpr uint64_t kMs = 1'000'000;

class ZocAvRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTestLog::Folder();
        ZocSettings::Instance().path.videosFolder = folder.Path();
        ZocAvRecorder::Initialize(ZT_FAKE_AVREC);
        ASSERT_TRUE(ZocAvRecorder::IsEnabled());
        // The getter is looked up in the library the recorder loaded, so the log read here is the
        // one that module writes.
        auto get = reinterpret_cast<FakeAvRecorderLog* (*)()>(
            ZocAvRecorder::GetLibrary()->Symbol("FakeAvRecorderGetLog"));
        ASSERT_NE(get, nullptr);
        fake = get();
        // The log lives for the whole process, so results from earlier tests must be cleared.
        fake->Clear();
        ZocAvRecorder::SetCaptures(&video, &audio);
    }
    void TearDown() override {
        ZocAvRecorder::Finalize();
        ZocAvRecorder::SetCaptures(nullptr, nullptr);
        // The setting is a global singleton; it is reset so a muted test does not affect later
        // ones.
        ZocSettings::Instance().device.audio.muteInRecording = false;
    }

    // A YUY2 frame of the fake camera's size whose row r, byte b holds
    // r * 16 + b, with `padding` extra bytes at the end of each row.
    ZomCameraFrame Frame(uint64_t timestampNs, int padding = 0) {
        // YUY2 takes 2 bytes per pixel, so a width of 4 gives 8-byte rows. With padding 4, the
        // pitch is 12 and the buffer holds 24 bytes. Row 0 holds 0..7 and row 1 holds 16..23.
        int row = video.width * 2;
        pixels.assign(size_t((row + padding) * video.height), 0xEE);
        for (int r = 0; r < video.height; ++r)
            for (int b = 0; b < row; ++b)
                pixels[size_t(r * (row + padding) + b)] = uint8_t(r * 16 + b);
        ZomCameraFrame frame;
        // The frame points into the member buffer, so it is only valid until the next call to
        // Frame.
        frame.pixels = pixels.data();
        frame.pitch = row + padding;
        frame.width = video.width;
        frame.height = video.height;
        frame.format = video.format;
        frame.timestampNs = timestampNs;
        return frame;
    }
    bool WaitForVideoFrames(size_t count) {
        std::unique_lock lock(fake->mutex);
        // Woken by the fake's notify_all; returns false if fewer than count frames arrive within 5
        // seconds.
        return fake->changed.wait_for(lock, std::chrono::seconds(5),
                                      [&] { return fake->videoFrames.size() >= count; });
    }

    TempFolder folder;
    FakeVideoCapture video;
    FakeAudioCapture audio;
    FakeAvRecorderLog* fake = nullptr;
    std::vector<uint8_t> pixels;
};
} // namespace

TEST(ZocAvRecorderTime, NanosecondsFromCountsWithoutOverflow) {
    struct Case {
        uint64_t count, perSecond, expected;
    } cases[] = {
        {3840, 192000, 20 * kMs},
        {7680, 192000, 40 * kMs},
        {0, 192000, 0},
        {3840, 0, 0},
        // 10 TB of audio: count × 10⁹ alone would overflow 64 bits.
        {10'000'000'000'000ull, 192000, 52'083'333'333'333'333ull},
        {1, 3, 333'333'333},
    };
    // 192000 bytes per second: 3840 bytes is 20 ms. A rate of 0 yields 0, and 1/3 truncates to
    // 333,333,333. For 10¹³ bytes, 10¹³ × 10⁹ = 10²² exceeds 2⁶⁴ ≈ 1.8 × 10¹⁹, yet the result must
    // be floor(10²² / 192000).
    for (const Case& c : cases)
        EXPECT_EQ(ZocAvRecorder::ToNanoseconds(c.count, c.perSecond), c.expected)
            << c.count << "/" << c.perSecond;
    // 1920 × 1080 × 2 bytes = 4,147,200 for YUY2, × 1.5 = 3,110,400 for NV12, and 0 for an
    // unsupported format.
    EXPECT_EQ(ZocAvRecorder::FrameBytes(ZotAvRecorderI::VideoParams::Yuy2, 1920, 1080), 4'147'200u);
    EXPECT_EQ(ZocAvRecorder::FrameBytes(ZotAvRecorderI::VideoParams::Nv12, 1920, 1080), 3'110'400u);
    EXPECT_EQ(ZocAvRecorder::FrameBytes(ZotAvRecorderI::VideoParams::Unsupported, 1920, 1080), 0u);
}

TEST(ZocAvRecorderLoad, MissingOrBrokenLibraryLeavesRecordingUnavailable) {
    AppTestLog::Folder();
    struct Case {
        std::string path, reason;
    } cases[] = {
        {"/nonexistent/libzotavrecdr.so", "failed to load, error: "},
        {ZT_FAKE_AVREC_NOFACTORY, "has no function: CreateInstance"},
        {ZT_FAKE_AVREC_NULLFACTORY, "failed to create implementation"},
    };
    for (const Case& c : cases) {
        AppTestLog log;
        ZocAvRecorder::Initialize(c.path);
        EXPECT_FALSE(ZocAvRecorder::IsEnabled()) << c.path;
        // Each failure is logged with the library path followed by its own reason.
        EXPECT_TRUE(log.Contains("Can't load A/V recorder library. The library '" + c.path + "' " + c.reason))
            << log.Since();
        EXPECT_FALSE(ZocAvRecorder::Start());
        EXPECT_TRUE(log.Contains("A/V recording is disabled"));
        // Finalize is still called after a failed load, and must cope with there being no
        // implementation.
        ZocAvRecorder::Finalize(); // nothing to stop or close
    }
}

TEST_F(ZocAvRecorderTest, RecordsAudioAndVideoWithTheirTimelines) {
    AppTestLog log;
    ASSERT_TRUE(ZocAvRecorder::Start());
    EXPECT_TRUE(ZocAvRecorder::IsRunning());
    {
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->opens, 1);
        EXPECT_EQ(fake->path.rfind(folder.Path() + "/ToviCapture-", 0), 0u) << fake->path;
        // The path is folder + "/" + "ToviCapture-" (12 characters) + a 15-character timestamp,
        // with no extension.
        EXPECT_EQ(fake->path.size(), folder.Path().size() + 1 + 12 + 15); // ...-YYYYMMDD_HHMMSS
        // The S16 capture is passed on as audio format 2, and the YUY2 capture as video format 1.
        EXPECT_EQ(fake->audio.format, 2u);
        EXPECT_EQ(fake->audio.channels, 2u);
        EXPECT_EQ(fake->audio.frequency, 48000u);
        EXPECT_EQ(fake->video.format, 1u);
        EXPECT_EQ(fake->video.width, 4);
        EXPECT_EQ(fake->video.height, 2);
        EXPECT_EQ(fake->video.fps, 60);
    }
    // Start registers exactly one consumer on each capture.
    EXPECT_EQ(audio.ConsumerCount(), 1u);
    EXPECT_EQ(video.ConsumerCount(), 1u);

    // Audio: the timeline counts bytes from the first block after Start.
    std::vector<uint8_t> block(3840, 7);
    // Two 3840-byte blocks at 192000 bytes/s: the first has pts 0, the second pts 20 ms, each
    // lasting 20 ms.
    audio.Deliver(block.data(), block.size());
    audio.Deliver(block.data(), block.size());

    // Video: camera timestamps; a padded row pitch is not copied.
    const uint64_t t0 = 5000 * kMs;
    // Pitch 12 with 8-byte rows; only 16 bytes, without the 4 padding bytes per row, reach the
    // writer.
    video.Deliver(Frame(t0, 4));
    ASSERT_TRUE(WaitForVideoFrames(1));
    video.Deliver(Frame(t0 + 17 * kMs));
    ASSERT_TRUE(WaitForVideoFrames(2));
    // A frame of another size (a reconnect at another resolution) and one of
    // another format are dropped, never copied.
    video.width = 8;
    video.Deliver(Frame(t0 + 34 * kMs));
    video.width = 4;
    video.format = 0x3231564E; // NV12
    video.Deliver(Frame(t0 + 50 * kMs));
    video.format = 0x32595559;
    // A camera clock that goes back continues the timeline.
    video.Deliver(Frame(t0 - 1000 * kMs));
    ASSERT_TRUE(WaitForVideoFrames(3));

    // Start while recording changes nothing.
    EXPECT_TRUE(ZocAvRecorder::Start());
    EXPECT_TRUE(log.Contains("A/V recording is already started"));

    ZocAvRecorder::Stop();
    EXPECT_FALSE(ZocAvRecorder::IsRunning());
    // Stop removes both consumers.
    EXPECT_EQ(audio.ConsumerCount(), 0u);
    EXPECT_EQ(video.ConsumerCount(), 0u);
    ZocAvRecorder::Stats stats = ZocAvRecorder::GetStats();
    EXPECT_EQ(stats.framesWritten, 3u);
    EXPECT_EQ(stats.framesMismatched, 2u);
    EXPECT_EQ(stats.framesDropped, 0u);

    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->opens, 1);
    EXPECT_EQ(fake->closes, 1);
    ASSERT_EQ(fake->audioBlocks.size(), 2u);
    EXPECT_EQ(fake->audioBlocks[0].pts, 0u);
    EXPECT_EQ(fake->audioBlocks[0].duration, 20 * kMs);
    EXPECT_EQ(fake->audioBlocks[1].pts, 20 * kMs);
    EXPECT_EQ(fake->audioBlocks[1].bytes, block);

    ASSERT_EQ(fake->videoFrames.size(), 3u);
    EXPECT_EQ(fake->videoFrames[0].pts, 0u);
    // The first frame lasts one nominal frame, 10⁹ / 60 truncated; the second lasts the 17 ms gap
    // before it.
    EXPECT_EQ(fake->videoFrames[0].duration, 16'666'666u);
    EXPECT_EQ(fake->videoFrames[1].pts, 17 * kMs);
    EXPECT_EQ(fake->videoFrames[1].duration, 17 * kMs);
    EXPECT_EQ(fake->videoFrames[2].pts, 17 * kMs + 16'666'666u);
    std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(fake->videoFrames[0].bytes, expected);
    EXPECT_EQ(fake->videoFrames[1].bytes, expected);
}

// Each Stop closes the library even when nothing was opened: two Stops, two closes, no opens.
TEST_F(ZocAvRecorderTest, StopWhileIdleStillClosesTheLibrary) {
    ZocAvRecorder::Stop();
    ZocAvRecorder::Stop();
    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->closes, 2);
    EXPECT_EQ(fake->opens, 0);
}

TEST_F(ZocAvRecorderTest, MutedRecordingAndZeroFrameRate) {
    AppTestLog log;
    ZocSettings::Instance().device.audio.muteInRecording = true;
    // A frame rate of 0 falls back to 30 fps, so a frame lasts 10⁹ / 30 = 33,333,333 ns.
    video.fps = 0;
    ASSERT_TRUE(ZocAvRecorder::Start());
    EXPECT_TRUE(log.Contains("recording at 30 fps")) << log.Since();
    EXPECT_EQ(audio.ConsumerCount(), 0u);
    video.Deliver(Frame(1));
    ASSERT_TRUE(WaitForVideoFrames(1));
    ZocAvRecorder::Stop();
    std::lock_guard lock(fake->mutex);
    // Muting passes all audio parameters as zero and registers no audio consumer.
    EXPECT_EQ(fake->audio.format, 0u);
    EXPECT_EQ(fake->audio.channels, 0u);
    EXPECT_EQ(fake->audio.frequency, 0u);
    EXPECT_EQ(fake->video.fps, 30);
    EXPECT_EQ(fake->videoFrames[0].duration, 33'333'333u);
}

TEST_F(ZocAvRecorderTest, UnknownAudioFormatRecordsWithoutAudio) {
    AppTestLog log;
    audio.format = 0x0008; // unsigned 8-bit
    ASSERT_TRUE(ZocAvRecorder::Start());
    EXPECT_TRUE(log.Contains("Unknown format: 8, audio recording is disabled"));
    EXPECT_EQ(audio.ConsumerCount(), 0u);
    ZocAvRecorder::Stop();
    std::lock_guard lock(fake->mutex);
    // Unlike muting, an unknown format zeroes only the format; channels and frequency still reach
    // Open.
    EXPECT_EQ(fake->audio.format, 0u);
    EXPECT_EQ(fake->audio.channels, 2u);
    EXPECT_EQ(fake->audio.frequency, 48000u);
}

// Three refusals: the camera reports not opened, Open fails with a text, or Open returns null.
// Each is logged, and none may leave a consumer registered.
TEST_F(ZocAvRecorderTest, RefusedStartsRegisterNothing) {
    struct Case {
        bool connected, failOpen, nullResult;
        std::string message, logLine;
    } cases[] = {
        {false, false, false, "", "Tovi is not connected, abort A/V recording"},
        {true, true, false, "disk full", "Failed to start A/V recording. disk full"},
        {true, false, true, "", "Failed to start A/V recording. "},
    };
    for (const Case& c : cases) {
        AppTestLog log;
        // IsOpened answering false is how the recorder sees a disconnected Tovi.
        video.opened = c.connected;
        {
            std::lock_guard lock(fake->mutex);
            fake->failOpen = c.failOpen;
            fake->nullResult = c.nullResult;
            fake->failMessage = c.message;
        }
        EXPECT_FALSE(ZocAvRecorder::Start()) << c.logLine;
        EXPECT_FALSE(ZocAvRecorder::IsRunning());
        EXPECT_TRUE(log.Contains(c.logLine)) << log.Since();
        EXPECT_EQ(audio.ConsumerCount(), 0u);
        EXPECT_EQ(video.ConsumerCount(), 0u);
    }
}

TEST_F(ZocAvRecorderTest, NotificationsSayWhatHappened) {
    std::vector<std::string> toasts;
    // Collects each toast's text; no dialog handler is set.
    ZocNotice::Install({.dialog = {}, .toast = [&](ZocNotice::Kind, int, const std::string& text) {
                            toasts.push_back(text);
                        }});
    const std::string home = folder.File("home");
    std::filesystem::create_directory(home);
    // HOME points at a temporary home, and XDG_CONFIG_HOME points at a folder that does not exist,
    // so the last case's home/Videos is treated as the default folder.
    ScopedEnv homeEnv("HOME", home);
    ScopedEnv configEnv("XDG_CONFIG_HOME", folder.File("no-config")); // no user-dirs.dirs
    struct Case {
        std::string videos;
        bool failOpen;
        std::string message;
        bool started;
        std::string toast;
    } cases[] = {
        {folder.File("gone"), false, "", false,
         "Recording not started: The folder '" + folder.File("gone") + "' does not exist"},
        {folder.Path(), true, "disk full", false, "Recording not started: disk full"},
        {folder.Path(), true, "", false,
         "Recording not started: the recorder could not open " + folder.Path() + "/ToviCapture-"},
        // The default folder is made when missing.
        {home + "/Videos", false, "", true, "Recording to " + home + "/Videos/ToviCapture-"},
    };
    // The three refused cases leave the recorder stopped; only the last one starts, and it is
    // stopped at 630.
    for (const Case& c : cases) {
        toasts.clear();
        ZocSettings::Instance().path.videosFolder = c.videos;
        {
            std::lock_guard lock(fake->mutex);
            fake->failOpen = c.failOpen;
            fake->failMessage = c.message;
        }
        EXPECT_EQ(ZocAvRecorder::Start(), c.started) << c.toast;
        ASSERT_EQ(toasts.size(), 1u) << c.toast;
        // rfind with position 0 tests for a prefix, since the path ends in a timestamp.
        EXPECT_EQ(toasts[0].rfind(c.toast, 0), 0u) << toasts[0];
    }
    ZocAvRecorder::Stop();
    // Stop adds a second toast naming the saved file.
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].rfind("Recording saved: " + home + "/Videos/ToviCapture-", 0), 0u) << toasts[1];
    // A missing custom folder is reported, not created.
    EXPECT_FALSE(std::filesystem::exists(folder.File("gone")));
    // Installs empty handlers so no later notice reaches the lambda that captured the local
    // toasts.
    ZocNotice::Install({});
}

TEST_F(ZocAvRecorderTest, SlowEncoderQueuesThreeFramesAndDropsTheRest) {
    {
        std::lock_guard lock(fake->mutex);
        // Set before Start, so the first frame written blocks inside WriteVideoFrame.
        fake->holdVideo = true;
    }
    ASSERT_TRUE(ZocAvRecorder::Start());
    // The first frame reaches the (blocked) encoder and keeps its slot until
    // written; two more fill the ring; the remaining seven are dropped.
    video.Deliver(Frame(1000 * kMs));
    // Gives the writer time to take the first frame before the other nine arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (uint64_t i = 1; i < 10; ++i)
        video.Deliver(Frame(1000 * kMs + i * 10 * kMs));
    {
        std::lock_guard lock(fake->mutex);
        fake->holdVideo = false;
        fake->changed.notify_all();
    }
    ASSERT_TRUE(WaitForVideoFrames(3));
    // Leaves time for any further frame to be written, so the counts below show that no more were.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZocAvRecorder::Stop();
    ZocAvRecorder::Stats stats = ZocAvRecorder::GetStats();
    EXPECT_EQ(stats.framesWritten, 3u);
    EXPECT_EQ(stats.framesDropped, 7u);
    std::lock_guard lock(fake->mutex);
    ASSERT_EQ(fake->videoFrames.size(), 3u);
    // The kept frames were delivered at 1000, 1010 and 1020 ms, so their pts are 0, 10 and 20 ms
    // from the first.
    for (size_t i = 0; i < 3; ++i) // the camera's timeline, not renumbered
        EXPECT_EQ(fake->videoFrames[i].pts, i * 10 * kMs);
}

TEST_F(ZocAvRecorderTest, AudioAfterAnOutageContinuesAtTheTimeSinceStart) {
    AppTestLog log;
    ASSERT_TRUE(ZocAvRecorder::Start());
    std::vector<uint8_t> block(3840, 1);
    audio.Deliver(block.data(), block.size());
    // The Tovi is unplugged: no audio for longer than the gap limit.
    std::this_thread::sleep_for(std::chrono::nanoseconds(ZocAvRecorder::kAudioGapNs + 300 * kMs));
    audio.Deliver(block.data(), block.size());
    audio.Deliver(block.data(), block.size());
    ZocAvRecorder::Stop();
    EXPECT_TRUE(log.Contains("Audio resumed after ")) << log.Since();
    std::lock_guard lock(fake->mutex);
    ASSERT_EQ(fake->audioBlocks.size(), 3u);
    EXPECT_EQ(fake->audioBlocks[0].pts, 0u);
    uint64_t resumed = fake->audioBlocks[1].pts;
    // The upper bound leaves slack for scheduling delays around the sleep.
    EXPECT_GE(resumed, ZocAvRecorder::kAudioGapNs + 300 * kMs);
    EXPECT_LT(resumed, ZocAvRecorder::kAudioGapNs + 3000 * kMs);
    // On a whole stereo sample: the timeline still counts 4-byte samples.
    uint64_t samples = (resumed * 48000 + 999'999'999) / 1'000'000'000;
    EXPECT_EQ(ZocAvRecorder::ToNanoseconds(samples * 4, 192000), resumed);
    // Byte counting continues from the resumed point, adding 20 ms per 3840-byte block.
    EXPECT_EQ(fake->audioBlocks[2].pts, resumed + 20 * kMs); // counted again
}
