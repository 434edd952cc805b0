// The recorder extension as the program loads it: MP4 files checked with ffprobe.
#include "app/AppTestLog.h"
#include "media/ZotAvRecorderI.h"
#include "media/ZotExtensionLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace {
using Lib = ZotExtensionLib<ZotAvRecorderI>;
// Nanoseconds per second. Every timestamp and duration given to the recorder is in nanoseconds, so
// frame 45 at 30 fps starts at 45 * kNs / 30 = 1.5e9.
constexpr uint64_t kNs = 1'000'000'000ull;

// Loads the extension at ZT_AVRECORDER_LIB and keeps the loader's error text. On failure it
// records a non-fatal expectation carrying that text and returns null, so each caller still needs
// its own ASSERT_TRUE.
std::shared_ptr<Lib> Load() {
    std::string error;
    auto lib = Lib::Load(ZT_AVRECORDER_LIB, [&](const std::string& text) { error = text; });
    EXPECT_TRUE(lib) << error;
    return lib;
}

// "codec_type=video" style lines of every stream and the format, keyed by
// the stream's type ("video.width", "audio.sample_rate", "format.duration").
std::map<std::string, std::string> Probe(const std::string& file) {
    // The flat output has lines like streams.stream.0.codec_type="video". The file name is wrapped
    // in single quotes and stderr is merged into the pipe, where lines without '=' are skipped.
    std::string command =
        "ffprobe -v error -show_entries "
        "stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,channels,nb_frames,duration:"
        "format=format_name,duration -of flat '" +
        file + "' 2>&1";
    std::map<std::string, std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    // A failed popen gives an empty map, which the callers read as "no file".
    if (!pipe)
        return out;
    std::map<std::string, std::string> raw;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        auto eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        // This strips trailing newlines and quotes, then one leading quote, so `"h264"\n` becomes
        // `h264`.
        std::string value = text.substr(eq + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '"'))
            value.pop_back();
        if (!value.empty() && value.front() == '"')
            value.erase(0, 1);
        raw[text.substr(0, eq)] = value;
    }
    pclose(pipe);
    // Only stream indexes 0 to 3 are looked at. Each stream's keys are renamed after its
    // codec_type, so streams.stream.1.sample_rate becomes audio.sample_rate when stream 1 is
    // audio. Two streams of the same type overwrite each other.
    for (int i = 0; i < 4; ++i) {
        std::string prefix = "streams.stream." + std::to_string(i) + ".";
        auto type = raw.find(prefix + "codec_type");
        if (type == raw.end())
            continue;
        for (auto& [key, value] : raw)
            if (key.rfind(prefix, 0) == 0)
                out[type->second + "." + key.substr(prefix.size())] = value;
    }
    // Format keys keep their full name, such as format.duration.
    for (auto& [key, value] : raw)
        if (key.rfind("format.", 0) == 0)
            out[key] = value;
    return out;
}

// A YUY2 frame: grey with a white bar that moves with `index`.
std::vector<uint8_t> Yuy2Frame(int width, int height, int index) {
    // YUY2 takes two bytes per pixel, luma in the even bytes and chroma in the odd ones, so
    // 320x240 needs 153600 bytes.
    std::vector<uint8_t> frame(size_t(width * height * 2));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t at = size_t((y * width + x) * 2);
            // The bar covers the 8-pixel column index % (width / 8). With width 320 there are 40
            // positions, and frame 41 lights x 8..15. Chroma 128 keeps every pixel colourless.
            frame[at] = (x / 8 == index % (width / 8)) ? 235 : 100;
            frame[at + 1] = 128;
        }
    return frame;
}
} // namespace

TEST(ZotAvRecorderFfmpeg, WritesMp4WithVideoAndAacAudio) {
    TempFolder folder;
    auto lib = Load();
    ASSERT_TRUE(lib);
    ZotAvRecorderI* rec = lib->Instance();
    // 30 fps for 2 s gives 60 frames, which the nb_frames check below expects.
    const int width = 320, height = 240, fps = 30, seconds = 2;
    ZotAvRecorderI::AudioParams audio{ZotAvRecorderI::AudioParams::Int16, 2, 48000};
    ZotAvRecorderI::VideoParams video{ZotAvRecorderI::VideoParams::Yuy2, width, height, fps};
    std::string base = folder.File("clip");
    std::unique_ptr<ZotAvRecorderI::OpenResult> result(rec->Open(base.c_str(), &audio, &video));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->ok) << (result->message ? result->message : "");

    // Audio from another thread, as the capture thread does it: a 1 kHz
    // tone in 8192-byte blocks.
    std::thread audioThread([&] {
        // 4096 int16 values are 8192 bytes, or 2048 stereo frames. Each step writes the same
        // sample to left and right and counts one frame in samples.
        std::vector<int16_t> block(4096);
        uint64_t samples = 0;
        // 96000 frames need 96000 / 2048 = 46.875 blocks, so 47 blocks are written and the last
        // one runs on to 96256 frames.
        while (samples < uint64_t(48000 * seconds)) {
            for (size_t i = 0; i < block.size(); i += 2, ++samples)
                block[i] = block[i + 1] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(samples) / 48000));
            rec->WriteAudio(reinterpret_cast<const uint8_t*>(block.data()), uint32_t(block.size() * 2),
                            samples * kNs / 48000, 2048 * kNs / 48000);
        }
    });
    for (int i = 0; i < fps * seconds; ++i) {
        auto frame = Yuy2Frame(width, height, i);
        rec->WriteVideoFrame(frame.data(), uint64_t(i) * kNs / fps, kNs / fps);
    }
    audioThread.join();
    rec->Close();
    rec->Close(); // a second Close does nothing

    auto probe = Probe(base + ".mp4");
    ASSERT_FALSE(probe.empty()) << "no file " << base << ".mp4";
    EXPECT_NE(probe["format.format_name"].find("mp4"), std::string::npos);
    // A tolerance of 0.2 s allows for the two streams ending at slightly different times.
    EXPECT_NEAR(std::stod(probe["format.duration"]), seconds, 0.2);
    EXPECT_EQ(probe["video.codec_name"], "h264");
    EXPECT_EQ(probe["video.width"], "320");
    EXPECT_EQ(probe["video.height"], "240");
    EXPECT_EQ(probe["video.avg_frame_rate"], "30/1");
    EXPECT_EQ(probe["video.nb_frames"], std::to_string(fps * seconds));
    EXPECT_EQ(probe["audio.codec_name"], "aac");
    EXPECT_EQ(probe["audio.sample_rate"], "48000");
    EXPECT_EQ(probe["audio.channels"], "2");
}

TEST(ZotAvRecorderFfmpeg, RefusedOpensExplainAndLeaveNoFile) {
    TempFolder folder;
    auto lib = Load();
    ASSERT_TRUE(lib);
    ZotAvRecorderI* rec = lib->Instance();
    rec->Close(); // nothing open
    using A = ZotAvRecorderI::AudioParams;
    using V = ZotAvRecorderI::VideoParams;
    // Each case must fail with a text message containing the given phrase and must leave no .mp4
    // behind. The cases are a missing parent folder, an unsupported format, an odd width of 63 and
    // zero audio channels.
    struct Case {
        std::string path;
        A audio;
        V video;
        std::string message;
    } cases[] = {
        {folder.File("missing/clip"), {A::Int16, 2, 48000}, {V::Yuy2, 64, 48, 30}, "Can't create the file"},
        {folder.File("clip"), {A::Int16, 2, 48000}, {V::Unsupported, 0, 0, 30}, "Unsupported video format 0"},
        {folder.File("clip"), {A::Int16, 2, 48000}, {V::Yuy2, 63, 48, 30}, "Unsupported video size 63x48"},
        {folder.File("clip"), {A::Int16, 0, 48000}, {V::Nv12, 64, 48, 30}, "Unsupported audio stream"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZotAvRecorderI::OpenResult> result(rec->Open(c.path.c_str(), &c.audio, &c.video));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok);
        ASSERT_EQ(result->messageKind, ZotAvRecorderI::OpenResult::kText);
        ASSERT_GT(result->messageCount, 0);
        ASSERT_NE(result->message, nullptr);
        EXPECT_NE(std::string(result->message).find(c.message), std::string::npos) << result->message;
        struct stat st;
        // A non-zero stat result means the file does not exist.
        EXPECT_NE(stat((c.path + ".mp4").c_str(), &st), 0) << c.path;
    }
    // After the refusals a recording still opens (NV12, no audio).
    A none{};
    // 25 fps, and the ten frames written below are expected back as nb_frames.
    V nv12{V::Nv12, 64, 48, 25};
    std::unique_ptr<ZotAvRecorderI::OpenResult> result(rec->Open(folder.File("ok").c_str(), &none, &nv12));
    ASSERT_TRUE(result && result->ok);
    // NV12 takes 1.5 bytes per pixel, so 64 * 48 * 3 / 2 = 4608 bytes, all set to 128.
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 128);
    for (int i = 0; i < 10; ++i)
        rec->WriteVideoFrame(frame.data(), uint64_t(i) * kNs / 25, kNs / 25);
    rec->Close();
    auto probe = Probe(folder.File("ok.mp4"));
    EXPECT_EQ(probe["video.nb_frames"], "10");
    // none{} is zero-initialised, and the probe must then find no audio stream.
    EXPECT_EQ(probe.count("audio.codec_name"), 0u);
}

TEST(ZotAvRecorderFfmpeg, AGapInTheAudioTimelineBecomesSilence) {
    TempFolder folder;
    auto lib = Load();
    ASSERT_TRUE(lib);
    ZotAvRecorderI* rec = lib->Instance();
    ZotAvRecorderI::AudioParams audio{ZotAvRecorderI::AudioParams::Int16, 2, 48000};
    ZotAvRecorderI::VideoParams video{ZotAvRecorderI::VideoParams::Yuy2, 64, 48, 10};
    std::string base = folder.File("gap");
    std::unique_ptr<ZotAvRecorderI::OpenResult> result(rec->Open(base.c_str(), &audio, &video));
    ASSERT_TRUE(result && result->ok);
    // Half a second of sound, nothing for a second, half a second more.
    std::vector<uint8_t> block(4800 * 4, 0);
    // Blocks start at 0 to 400 ms and again at 1500 to 1900 ms, leaving nothing from 500 to 1500
    // ms.
    for (uint64_t startMs : {0, 100, 200, 300, 400, 1500, 1600, 1700, 1800, 1900})
        rec->WriteAudio(block.data(), uint32_t(block.size()), startMs * 1'000'000, 100'000'000);
    // 20 frames at 10 fps cover the same 2 s as the audio.
    for (int i = 0; i < 20; ++i) {
        auto frame = Yuy2Frame(64, 48, i);
        rec->WriteVideoFrame(frame.data(), uint64_t(i) * kNs / 10, kNs / 10);
    }
    rec->Close();
    auto probe = Probe(base + ".mp4");
    ASSERT_FALSE(probe["audio.duration"].empty());
    // Only 1 s of blocks is written, but the last one ends at 2000 ms. A duration near 2.0 s means
    // the 1 s gap is counted in the audio stream.
    EXPECT_NEAR(std::stod(probe["audio.duration"]), 2.0, 0.1);
}
