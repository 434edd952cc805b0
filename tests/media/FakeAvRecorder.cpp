/*
 * Builds a recorder module whose every call is written into one process-wide log, which tests
 * fetch through the exported FakeAvRecorderGetLog. Open stores the path and parameters and sizes
 * video frames. It then answers success, failure with a text, or null, as the log's flags say. The
 * write calls append copies of their bytes, and Close only counts. Each call holds the log's
 * mutex, and writes and Close notify its condition variable so tests can wait. The FAKE_NO_FACTORY
 * and FAKE_NULL_FACTORY macros pick which CreateInstance, if any, is exported.
 */
#include "FakeAvRecorder.h"

#include <cstdlib>

namespace {
FakeAvRecorderLog sLog;

class FakeResult : public ZotAvRecorderI::OpenResult {
public:
    std::string text;
};

class FakeAvRecorder : public ZotAvRecorderI {
public:
    uint32_t ApiVersion() const override { return 1; }
    const char* Describe() const override { return "fake"; }
    OpenResult* Open(const char* path, const AudioParams* audio, const VideoParams* video) override {
        std::lock_guard lock(sLog.mutex);
        ++sLog.opens;
        sLog.path = path;
        sLog.audio = *audio;
        sLog.video = *video;
        // Uses 12 bits per pixel when the format is 2, else 16. A 4 × 2 frame at format 1 gives 4
        // * 2 * 16 / 8 = 16 bytes, the size the recorder test expects per frame.
        sLog.videoFrameBytes =
            uint64_t(video->width) * uint64_t(video->height) * (video->format == 2 ? 12 : 16) / 8;
        // The call is still counted and its parameters logged before null is returned.
        if (sLog.nullResult)
            return nullptr;
        auto* result = new FakeResult;
        result->ok = !sLog.failOpen;
        if (sLog.failOpen) {
            result->text = sLog.failMessage;
            result->messageKind = OpenResult::kText;
            result->messageCount = 1;
            // Points into text, so the message stays valid while the result object lives.
            result->message = result->text.c_str();
        }
        return result;
    }
    void Close() override {
        std::lock_guard lock(sLog.mutex);
        ++sLog.closes;
        sLog.changed.notify_all();
    }
    void WriteAudio(const uint8_t* data, uint32_t byteCount, uint64_t ptsNs, uint64_t durationNs) override {
        std::lock_guard lock(sLog.mutex);
        sLog.audioBlocks.push_back({{data, data + byteCount}, ptsNs, durationNs});
        sLog.changed.notify_all();
    }
    void WriteVideoFrame(const uint8_t* data, uint64_t ptsNs, uint64_t durationNs) override {
        std::unique_lock lock(sLog.mutex);
        // Blocks while holdVideo is set; the wait releases the mutex, so the test can clear the
        // flag and notify.
        sLog.changed.wait(lock, [] { return !sLog.holdVideo; });
        // This call carries no size, so the copy length is the one computed at the last Open.
        sLog.videoFrames.push_back({{data, data + sLog.videoFrameBytes}, ptsNs, durationNs});
        sLog.changed.notify_all();
    }
};
} // namespace

extern "C" __attribute__((visibility("default"))) FakeAvRecorderLog* FakeAvRecorderGetLog() {
    return &sLog;
}

#if defined(FAKE_NO_FACTORY)
// (no CreateInstance)
#elif defined(FAKE_NULL_FACTORY)
extern "C" __attribute__((visibility("default"))) ZotAvRecorderI* CreateInstance() {
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) ZotAvRecorderI* CreateInstance() {
    return new FakeAvRecorder;
}
#endif
