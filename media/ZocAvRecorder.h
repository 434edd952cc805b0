#pragma once
#include "media/ZotAvRecorderI.h"
#include "media/ZotExtensionLib.h"

#include <cstdint>
#include <memory>
#include <string>

class ZocVideoCaptureI;
class ZocAudioCaptureI;

// Records the Tovi's picture and sound through the A/V recorder extension
// library. Audio blocks go to the library straight from the capture thread;
// video frames are copied into a three-slot ring and handed on by a sender
// thread, so the capture thread never waits for the encoder. All public
// operations run on the main thread.
class ZocAvRecorder {
public:
    using Library = ZotExtensionLib<ZotAvRecorderI>;
    static constexpr const char* kLibraryName = "zotavrecdr";
    static constexpr int kDefaultFps = 30;
    static constexpr int kNotificationMs = 4000;
    // Audio blocks this far apart (the audio input was gone) move the audio
    // timeline on to the time since Start.
    static constexpr uint64_t kAudioGapNs = 2'000'000'000;

    // Loads the library beside the program (or at `path`); a missing
    // library only makes recording unavailable.
    static void Initialize();
    static void Initialize(const std::string& path);
    // Stops a running recording and releases the library.
    static void Finalize();
    // The captures the recorder takes its frames and blocks from (set by
    // the application once the session exists; null detaches).
    static void SetCaptures(ZocVideoCaptureI* video, ZocAudioCaptureI* audio);

    static bool IsEnabled();
    static bool IsRunning();
    // Both tell the user in a notification: the file recorded to, or why
    // no recording started (the videos folder, when it is the default one,
    // is created first).
    static bool Start();
    static void Stop();
    // The loaded library (empty when unavailable).
    static std::shared_ptr<Library> GetLibrary();

    // Counters of the current (or last) recording's video frames.
    struct Stats {
        uint64_t framesWritten = 0;
        uint64_t framesDropped = 0;    // ring full
        uint64_t framesMismatched = 0; // size or format differs from Start's
    };
    static Stats GetStats();

    // count × 10⁹ / perSecond without 64-bit overflow (0 when perSecond is 0).
    static uint64_t ToNanoseconds(uint64_t count, uint64_t perSecond);
    // Bytes of one frame in the given extension format (0 when unsupported).
    static uint64_t FrameBytes(uint32_t format, int width, int height);
};
