/*
 * Records camera frames and audio blocks into a file through an extension library, keeping all
 * state in one process-wide State. Start reads both captures' specs, configures and opens the
 * library instance, then registers AudioConsumerCallback and VideoConsumerCallback and starts a
 * sender thread. Audio blocks go to the library directly from the audio callback, with timestamps
 * rebuilt from byte counts. Video frames are copied into a three-slot ring, timed from camera
 * timestamps, and written by the sender thread. Stop clears the running flag that gates both
 * callbacks, unregisters them, joins the sender, empties the ring and closes the instance.
 */
#include "media/ZocAvRecorder.h"

#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "media/ZocAudioCaptureI.h"
#include "media/ZocVideoCaptureI.h"
#include "media/ZotInLineRingBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {
constexpr uint64_t kNsPerSecond = 1'000'000'000ull;
constexpr uint32_t kFourccYuy2 = 0x32595559; // "YUY2"
constexpr uint32_t kFourccNv12 = 0x3231564E; // "NV12"
constexpr uint16_t kAudioS16 = 0x8010;       // signed 16-bit little-endian
constexpr uint16_t kAudioF32 = 0x8120;       // 32-bit float little-endian
// When no slot is free, a new frame is counted as dropped instead of making the capture thread
// wait.
constexpr int kRingCapacity = 3;

struct FrameData {
    uint64_t pts = 0;
    uint64_t duration = 0;
    std::vector<uint8_t> bytes;
};

// The video ring: three slots of frameBytes each, rebuilt by Start (to the
// frame size) and Stop (to 0).
class FrameBuffer {
public:
    // Rebuilds the slots for frames of `bytes` (no slot may be held).
    void ReSize(uint64_t bytes) {
        // An equal size keeps the existing slots, so repeated Starts with the same camera spec
        // allocate nothing.
        if (bytes == mFrameBytes)
            return;
        mFrameBytes = bytes;
        // The old slots are freed with the old ring; MakeRing zero-fills every new slot to exactly
        // `bytes` bytes.
        mRing = MakeRing(bytes);
    }
    uint64_t FrameBytes() const { return mFrameBytes; }
    int Count() { return mRing->Count(); }
    FrameData* BeginWrite() { return mRing->BeginWrite(); }
    void EndWrite(bool commit) { mRing->EndWrite(commit); }
    FrameData* BeginRead() { return mRing->BeginRead(); }
    void EndRead() { mRing->EndRead(); }

private:
    static std::unique_ptr<ZotInLineRingBuffer<FrameData>> MakeRing(uint64_t bytes) {
        return std::make_unique<ZotInLineRingBuffer<FrameData>>(kRingCapacity, [bytes](FrameData& slot) {
            slot.pts = 0;
            slot.duration = 0;
            slot.bytes.assign(size_t(bytes), 0);
        });
    }
    uint64_t mFrameBytes = 0;
    // Zero-byte slots from construction let Count and BeginWrite be called before any Start.
    std::unique_ptr<ZotInLineRingBuffer<FrameData>> mRing = MakeRing(0);
};

// Audio timeline state: Start resets it, then only the audio callback changes it while recording.
struct AudioPart {
    ZotAvRecorderI* instance = nullptr;
    int consumerId = 0;
    // Bytes handed to the library since Start, plus the silence counted over a gap; each block's
    // pts is derived from it.
    uint64_t bytesWritten = 0;
    // Stays 0 when audio is not recorded, and ToNanoseconds then yields 0 for every pts.
    uint64_t bytesPerSecond = 0;
    uint64_t bytesPerSampleFrame = 0; // all channels of one sample
    uint64_t startNs = 0;             // steady clock at Start
    uint64_t lastBlockNs = 0;         // steady clock of the last block, 0 before the first
};

uint64_t SteadyNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

struct VideoPart {
    ZotAvRecorderI* instance = nullptr;
    int consumerId = 0;
    // What Start recorded: frames that differ are dropped.
    uint32_t cameraFormat = 0;
    int width = 0;
    int height = 0;
    // One frame's length at Start's frame rate, e.g. 33,333,333 ns at 30 fps; it is the duration
    // of the first frame and of a frame whose camera clock went back.
    uint64_t nominalIntervalNs = 0;
    bool haveFirst = false;
    uint64_t firstTimestamp = 0;
    uint64_t previousTimestamp = 0;
    uint64_t previousPts = 0;
    // Set under State::mutex, so the sender's wait cannot miss it between its predicate check and
    // going to sleep.
    bool frameReady = false;
    FrameBuffer ring;
    std::thread sender;
    std::condition_variable wake;
    // Atomic because the sender and callback threads count while GetStats reads on the main
    // thread.
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> mismatched{0};
};

struct State {
    std::shared_ptr<ZocAvRecorder::Library> recorder;
    // Atomic so the callbacks and the sender can test it without taking the mutex.
    std::atomic<bool> running{false};
    std::mutex mutex;
    AudioPart audio;
    VideoPart video;
    ZocVideoCaptureI* videoCapture = nullptr;
    ZocAudioCaptureI* audioCapture = nullptr;
    std::string file; // the running recording's file (main thread)
};

// A function-local static gives one State, built on first use.
State& S() {
    static State state;
    return state;
}

void Tell(ZocNotice::Kind kind, const std::string& text) {
    ZocNotice::Toast(kind, ZocAvRecorder::kNotificationMs, text);
}

// The file the library made for `path` (it adds its container's
// extension); `path` itself when none is found.
std::string FindRecordingFile(const std::string& path) {
    // A file matches when its stem equals the requested name and it has an extension, e.g. "name"
    // finds "name.ext"; a directory error ends the scan and the plain path is returned.
    const std::filesystem::path base(path);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base.parent_path(), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().stem() == base.filename() && it->path().has_extension())
            return it->path().string();
    return path;
}

// Copies a camera frame row by row into `dst` (exactly `FrameBytes` long),
// honouring the frame's pitch. False when the frame cannot fill it.
bool CopyFrame(const ZomCameraFrame& frame, uint32_t format, uint8_t* dst) {
    if (!frame.pixels)
        return false;
    // YUY2 rows hold two bytes per pixel; NV12 holds one byte per pixel in a luma plane followed
    // by a half-height chroma plane, so 1280x720 NV12 gives 1280-byte rows and 1080 rows.
    size_t rowBytes = format == kFourccYuy2 ? size_t(frame.width) * 2 : size_t(frame.width);
    size_t rows = format == kFourccYuy2 ? size_t(frame.height) : size_t(frame.height) * 3 / 2;
    // A pitch of 0 or less is taken as rows packed without padding.
    size_t pitch = frame.pitch > 0 ? size_t(frame.pitch) : rowBytes;
    if (pitch < rowBytes)
        return false;
    // Packed rows go in one memcpy; otherwise each row is copied alone, skipping the pitch
    // padding.
    if (pitch == rowBytes) {
        std::memcpy(dst, frame.pixels, rowBytes * rows);
        return true;
    }
    for (size_t row = 0; row < rows; ++row)
        std::memcpy(dst + row * rowBytes, frame.pixels + row * pitch, rowBytes);
    return true;
}

// Runs on the audio capture's thread while that capture holds its lock.
void AudioConsumerCallback(void* userData, const uint8_t* data, size_t byteCount) {
    auto* audio = static_cast<AudioPart*>(userData);
    if (!S().running || !audio->instance)
        return;
    // The timeline counts samples. When the audio input was gone (the Tovi
    // was unplugged), no samples exist for that time: the timeline moves on
    // to the time since Start, so the sound after the gap stays with its
    // picture (the library fills the gap with silence).
    uint64_t now = SteadyNs();
    // The first block after Start (lastBlockNs 0) never counts as a gap.
    if (audio->lastBlockNs != 0 && now - audio->lastBlockNs > ZocAvRecorder::kAudioGapNs) {
        uint64_t elapsed = now - audio->startNs;
        uint64_t counted = ZocAvRecorder::ToNanoseconds(audio->bytesWritten, audio->bytesPerSecond);
        // Only a shortfall beyond kAudioGapNs is filled, so blocks that arrive late by less do not
        // move the timeline.
        if (elapsed > counted + ZocAvRecorder::kAudioGapNs && audio->bytesPerSampleFrame > 0) {
            // Dividing by 1000 first keeps the product within 64 bits, and the final multiply
            // keeps whole sample frames: 48000 Hz stereo S16 (192,000 bytes/s, 4 per frame)
            // missing 3 s gives 3,000,000 × 48,000 / 1,000,000 × 4 = 576,000 bytes.
            uint64_t missing = (elapsed - counted) / 1000 *
                               (audio->bytesPerSecond / audio->bytesPerSampleFrame) / 1000000 *
                               audio->bytesPerSampleFrame;
            audio->bytesWritten += missing;
            ZocLog::Audio().Info(
                "Audio resumed after %llu ms without samples, the recording's sound continues "
                "after that time",
                (unsigned long long)((elapsed - counted) / 1000000));
        }
    }
    audio->lastBlockNs = now;
    // The pts comes from the bytes before this block and the count then advances, so blocks abut:
    // at 192,000 bytes/s a 3,840-byte block lasts 20 ms.
    uint64_t pts = ZocAvRecorder::ToNanoseconds(audio->bytesWritten, audio->bytesPerSecond);
    uint64_t duration = ZocAvRecorder::ToNanoseconds(byteCount, audio->bytesPerSecond);
    audio->bytesWritten += byteCount;
    audio->instance->WriteAudio(data, uint32_t(byteCount), pts, duration);
}

// Runs on the video capture's thread and is the ring's only writer; the sender thread is its only
// reader.
void VideoConsumerCallback(void* userData, const ZomCameraFrame& frame, uint64_t timestampNs, uint64_t) {
    auto* video = static_cast<VideoPart*>(userData);
    State& s = S();
    if (!s.running)
        return;
    // A reconnect may bring another size or format than the slots hold.
    if (frame.width != video->width || frame.height != video->height || frame.format != video->cameraFormat ||
        video->ring.FrameBytes() == 0) {
        ++video->mismatched;
        return;
    }
    uint64_t pts, duration;
    // The first frame sets pts 0; later pts are measured from the first camera timestamp.
    if (!video->haveFirst) {
        video->haveFirst = true;
        video->firstTimestamp = timestampNs;
        duration = video->nominalIntervalNs;
        pts = 0;
    } else if (timestampNs > video->previousTimestamp) {
        duration = timestampNs - video->previousTimestamp;
        pts = timestampNs - video->firstTimestamp;
    } else {
        // The camera's clock went back (another camera after a reconnect):
        // continue the timeline one nominal interval after the last frame.
        duration = video->nominalIntervalNs;
        pts = video->previousPts + duration;
        // Re-anchoring makes later frames continue from this pts: later pts = this pts + (later
        // timestamp − this timestamp), and unsigned wraparound in this subtraction cancels in that
        // later one.
        video->firstTimestamp = timestampNs - pts;
    }
    video->previousTimestamp = timestampNs;
    video->previousPts = pts;

    // No slot means all three hold frames the sender has not written yet.
    if (FrameData* slot = video->ring.BeginWrite()) {
        slot->pts = pts;
        slot->duration = duration;
        bool copied = CopyFrame(frame, video->cameraFormat, slot->bytes.data());
        // EndWrite(false) gives the slot back, so a frame that failed to copy is never sent.
        video->ring.EndWrite(copied);
        if (!copied)
            ++video->mismatched;
    } else {
        ++video->dropped;
    }
    {
        // The flag is set under s.mutex so the sender cannot check its predicate between the
        // change and its sleep; this lock is taken while the video capture's lock is held, which
        // fixes the lock order Start keeps.
        std::lock_guard lock(s.mutex);
        video->frameReady = true;
    }
    video->wake.notify_one();
}

// Sender thread: sleeps until a frame is announced, a slot is filled or running clears, then
// writes the filled slots in ring order.
void SendVideoFrameProc() {
    pthread_setname_np(pthread_self(), "zt-rec-sender");
    State& s = S();
    VideoPart& video = s.video;
    while (s.running) {
        {
            std::unique_lock lock(s.mutex);
            // Testing Count as well covers frames written before this thread first waited.
            video.wake.wait(lock, [&] { return !s.running || video.frameReady || video.ring.Count() > 0; });
            video.frameReady = false;
        }
        // Draining stops as soon as running clears; slots left unwritten are freed by Stop's
        // ReSize(0).
        while (s.running) {
            FrameData* slot = video.ring.BeginRead();
            if (!slot)
                break;
            // Written outside s.mutex, so a slow encoder never holds up the video callback, which
            // takes that lock.
            video.instance->WriteVideoFrame(slot->bytes.data(), slot->pts, slot->duration);
            video.ring.EndRead();
            ++video.written;
        }
    }
}
} // namespace

// Example: 288,000 bytes at 192,000 per second gives 1 × 10⁹ + 96,000 × 10⁹ / 192,000 =
// 1,500,000,000 ns.
uint64_t ZocAvRecorder::ToNanoseconds(uint64_t count, uint64_t perSecond) {
    if (perSecond == 0)
        return 0;
    // Whole seconds and the remainder apart: count × 10⁹ alone overflows
    // after about 18 GB of audio.
    return count / perSecond * kNsPerSecond + count % perSecond * kNsPerSecond / perSecond;
}

// NV12 holds 12 bits per pixel and YUY2 16, so 1280x720 needs 1,382,400 or 1,843,200 bytes.
uint64_t ZocAvRecorder::FrameBytes(uint32_t format, int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    switch (format) {
    case ZotAvRecorderI::VideoParams::Yuy2:
        return uint64_t(width) * uint64_t(height) * 2;
    case ZotAvRecorderI::VideoParams::Nv12:
        return uint64_t(width) * uint64_t(height) * 12 / 8;
    default:
        return 0;
    }
}

void ZocAvRecorder::Initialize() {
    Initialize(ZocUtils::Os::GetLibraryPath(kLibraryName));
}

// The library loads outside the lock; only the replacement of the shared pointer is guarded.
void ZocAvRecorder::Initialize(const std::string& path) {
    auto lib = Library::Load(path, [](const std::string& text) {
        ZocLog::Application().Info("Can't load A/V recorder library. %s", text.c_str());
    });
    std::lock_guard lock(S().mutex);
    S().recorder = std::move(lib);
}

// Stop runs first so neither callback nor the sender still uses the instance; the library is moved
// out under the lock and released after it.
void ZocAvRecorder::Finalize() {
    Stop();
    std::shared_ptr<Library> lib;
    {
        std::lock_guard lock(S().mutex);
        lib = std::move(S().recorder);
        // The audio callback tests instance, so a stray block finds null instead of an unloaded
        // library.
        S().audio.instance = S().video.instance = nullptr;
    }
    lib.reset();
}

// Start copies these under the lock, and Stop uses them to unregister its consumers.
void ZocAvRecorder::SetCaptures(ZocVideoCaptureI* video, ZocAudioCaptureI* audio) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.videoCapture = video;
    s.audioCapture = audio;
}

std::shared_ptr<ZocAvRecorder::Library> ZocAvRecorder::GetLibrary() {
    return S().recorder;
}

bool ZocAvRecorder::IsEnabled() {
    return S().recorder && S().recorder->Instance();
}

bool ZocAvRecorder::IsRunning() {
    return S().running;
}

ZocAvRecorder::Stats ZocAvRecorder::GetStats() {
    const VideoPart& video = S().video;
    return {video.written, video.dropped, video.mismatched};
}

bool ZocAvRecorder::Start() {
    State& s = S();
    if (!IsEnabled()) {
        ZocLog::Application().Error("A/V recording is disabled");
        Tell(ZocNotice::Kind::Error, "Recording is not available: the recorder library is missing");
        return false;
    }
    // The captures are asked before this lock is taken: a capture calls its
    // consumers with its own lock held and the video consumer takes this
    // lock, so asking under it would take the two locks in the other order.
    ZocVideoCaptureI* videoCapture = nullptr;
    ZocAudioCaptureI* audioCapture = nullptr;
    {
        std::lock_guard lock(s.mutex);
        videoCapture = s.videoCapture;
        audioCapture = s.audioCapture;
    }
    // An open video capture is required; audio is optional and gives format 0 when its input is
    // closed.
    const bool videoOpened = videoCapture && videoCapture->IsOpened();
    int width = 0, height = 0, fps = 0;
    const uint32_t cameraFormat = videoOpened ? videoCapture->GetSpec(width, height, fps) : 0;
    int channels = 0, frequency = 0;
    const uint16_t audioFormat = audioCapture ? audioCapture->GetSpec(channels, frequency) : 0;

    std::unique_lock lock(s.mutex);
    // A second Start while recording reports success and leaves the recording alone.
    if (s.running) {
        ZocLog::Application().Warn("A/V recording is already started");
        return true;
    }
    if (!videoOpened) {
        ZocLog::Application().Warn("Tovi is not connected, abort A/V recording");
        Tell(ZocNotice::Kind::Warning, "Recording not started: no Tovi is connected");
        return false;
    }
    ZotAvRecorderI* instance = s.recorder->Instance();
    const ZocSettings& settings = ZocSettings::Instance();
    if (std::string error; !ZocUtils::Os::PrepareOutputFolder(ZocUtils::Os::UserFolder::Videos,
                                                              settings.path.videosFolder, error)) {
        ZocLog::System().Error("Failed to start A/V recording. %s", error.c_str());
        Tell(ZocNotice::Kind::Error, "Recording not started: " + error);
        return false;
    }

    AudioPart& audio = s.audio;
    audio.instance = instance;
    // Reset from the previous recording; bytesPerSecond stays 0 unless a format below is accepted.
    audio.bytesWritten = 0;
    audio.bytesPerSecond = 0;
    audio.bytesPerSampleFrame = 0;
    audio.lastBlockNs = 0;
    ZotAvRecorderI::AudioParams audioParams;
    // Audio is recorded only when neither mute setting is on and an audio capture is set.
    if (!settings.device.audio.mute && !settings.device.audio.muteInRecording && audioCapture) {
        const uint16_t format = audioFormat;
        if (format == kAudioS16 && channels > 0 && frequency > 0) {
            audioParams = {ZotAvRecorderI::AudioParams::Int16, uint32_t(channels), uint32_t(frequency)};
            // E.g. 48000 Hz stereo gives 192,000 bytes per second and 4 bytes per sample frame.
            audio.bytesPerSecond = uint64_t(frequency) * uint64_t(channels) * 2;
            audio.bytesPerSampleFrame = uint64_t(channels) * 2;
        } else if (format == kAudioF32 && channels > 0 && frequency > 0) {
            audioParams = {ZotAvRecorderI::AudioParams::Float32, uint32_t(channels), uint32_t(frequency)};
            audio.bytesPerSecond = uint64_t(frequency) * uint64_t(channels) * 4;
            audio.bytesPerSampleFrame = uint64_t(channels) * 4;
        } else {
            ZocLog::Audio().Info("Unknown format: %hu, audio recording is disabled", format);
            // Channels and rate are still passed, clamped to 0 or more, with format None.
            audioParams = {ZotAvRecorderI::AudioParams::None, uint32_t(std::max(channels, 0)),
                           uint32_t(std::max(frequency, 0))};
        }
    }

    VideoPart& video = s.video;
    video.instance = instance;
    video.haveFirst = false;
    video.firstTimestamp = video.previousTimestamp = video.previousPts = 0;
    video.frameReady = false;
    video.written = video.dropped = video.mismatched = 0;
    ZotAvRecorderI::VideoParams videoParams;
    // Only NV12 and YUY2 are mapped, the two formats CopyFrame and FrameBytes handle.
    if (cameraFormat == kFourccNv12)
        videoParams.format = ZotAvRecorderI::VideoParams::Nv12;
    else if (cameraFormat == kFourccYuy2)
        videoParams.format = ZotAvRecorderI::VideoParams::Yuy2;
    else
        ZocLog::Video().Fatal("Unsupported pixel format to record: %X", cameraFormat);
    // A camera reporting 0 or fewer fps would make the nominal interval divide by zero.
    if (fps <= 0) {
        ZocLog::Video().Warn("The camera reports a frame rate of %d, recording at %d fps", fps, kDefaultFps);
        fps = kDefaultFps;
    }
    videoParams.width = width;
    videoParams.height = height;
    videoParams.fps = fps;
    // Stored so the video callback drops frames whose size or format differs from Start's.
    video.cameraFormat = cameraFormat;
    video.width = width;
    video.height = height;
    video.nominalIntervalNs = kNsPerSecond / uint64_t(fps);
    // Resized before the video consumer is registered, so no slot is held during the rebuild.
    video.ring.ReSize(FrameBytes(videoParams.format, width, height));

    std::string path = ZocUtils::String::CombinePath(
        settings.path.videosFolder, "ToviCapture-" + ZocUtils::String::GetCompactDateTimeString());
    // The result is owned here and deleted when this scope ends.
    std::unique_ptr<ZotAvRecorderI::OpenResult> result(
        instance->Open(path.c_str(), &audioParams, &videoParams));
    if (!result || !result->ok) {
        // Without text from the library, the notice names the path that could not be opened.
        const char* message = "";
        if (result && result->messageCount > 0 && result->messageKind == ZotAvRecorderI::OpenResult::kText &&
            result->message)
            message = result->message;
        ZocLog::System().Error("Failed to start A/V recording. %s", message);
        Tell(ZocNotice::Kind::Error,
             "Recording not started: " +
                 (*message ? std::string(message) : "the recorder could not open " + path));
        return false;
    }
    // Taken just before running is set, so the audio gap measure starts at the open.
    audio.startNs = SteadyNs();
    // Set before the consumers are registered so their first frames and blocks are accepted.
    s.running = true;
    // Registered after letting go of this lock, for the same reason as above.
    lock.unlock();
    if (audioParams.format != ZotAvRecorderI::AudioParams::None && audioCapture)
        audio.consumerId = audioCapture->RegisterConsumer(AudioConsumerCallback, &audio);
    video.consumerId = videoCapture->RegisterConsumer(VideoConsumerCallback, &video);
    // Frames that reach the ring before this thread runs are found through the Count test in its
    // wait.
    video.sender = std::thread(SendVideoFrameProc);
    s.file = FindRecordingFile(path);
    ZocLog::Application().Info("A/V recording started: %s, %dx%d at %d fps, audio format %u", s.file.c_str(),
                               width, height, fps, unsigned(audioParams.format));
    Tell(ZocNotice::Kind::Info, "Recording to " + s.file);
    return true;
}

void ZocAvRecorder::Stop() {
    State& s = S();
    bool wasRunning;
    {
        std::lock_guard lock(s.mutex);
        // Cleared under the lock so the sender's wait sees it; callbacks already running test the
        // flag themselves.
        wasRunning = s.running.exchange(false);
    }
    if (wasRunning)
        ZocLog::Application().Info("Stopping A/V recording");
    // Unregistration depends only on the stored id, so it also runs when no recording was active.
    if (s.audio.consumerId != 0) {
        if (s.audioCapture)
            s.audioCapture->UnRegisterConsumer(s.audio.consumerId);
        s.audio.consumerId = 0;
    }
    // Wakes the sender so it sees running cleared and leaves its loop before the join.
    s.video.wake.notify_all();
    if (s.video.consumerId != 0) {
        if (s.videoCapture)
            s.videoCapture->UnRegisterConsumer(s.video.consumerId);
        s.video.consumerId = 0;
    }
    // The join comes before ReSize(0) because the sender reads the slots.
    if (s.video.sender.joinable())
        s.video.sender.join();
    s.video.ring.ReSize(0);
    // Close runs whenever the library is loaded, even when no recording was active.
    if (IsEnabled())
        s.recorder->Instance()->Close();
    if (wasRunning)
        Tell(ZocNotice::Kind::Success, "Recording saved: " + s.file);
    if (wasRunning)
        ZocLog::Application().Info("A/V recording stopped, video frames written: %llu, dropped: %llu, "
                                   "of another size or format: %llu",
                                   (unsigned long long)s.video.written, (unsigned long long)s.video.dropped,
                                   (unsigned long long)s.video.mismatched);
}
