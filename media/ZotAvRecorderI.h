#pragma once
#include <cstdint>

// The interface of the A/V recorder extension library
// (libzotavrecdr.so beside the program). The library exports
//     extern "C" ZotAvRecorderI* CreateInstance();
// and the program deletes the instance before unloading the library.
// The layout of these declarations is the binary contract between the two:
// change it only together with the library.
class ZotAvRecorderI {
public:
    struct AudioParams {
        enum Format : uint32_t { None = 0, Float32 = 1, Int16 = 2 };
        uint32_t format = None;
        uint32_t channels = 0;
        uint32_t frequency = 0; // Hz
    };
    struct VideoParams {
        enum Format : uint32_t { Unsupported = 0, Yuy2 = 1, Nv12 = 2 };
        uint32_t format = Unsupported;
        int32_t width = 0;
        int32_t height = 0;
        int32_t fps = 0;
    };
    // Allocated by the library, deleted by the program after reading it.
    class OpenResult {
    public:
        static constexpr int32_t kText = 1;
        virtual ~OpenResult() = default;
        bool ok = false;
        int32_t messageKind = 0;  // kText: `message` holds text
        int32_t messageCount = 0; // the message is used only when > 0
        const char* message = nullptr;
    };

    virtual ~ZotAvRecorderI() = default;
    // Not called by the program: the library's interface revision and a
    // short description of what it writes (for tools and tests).
    virtual uint32_t ApiVersion() const = 0;
    virtual const char* Describe() const = 0;
    // `path` is UTF-8 without extension; the library adds its container's.
    // The parameter records are valid during the call only.
    virtual OpenResult* Open(const char* path, const AudioParams* audio, const VideoParams* video) = 0;
    // Finishes the file; harmless when nothing is open.
    virtual void Close() = 0;
    // Interleaved samples. Called on one thread, concurrently with
    // WriteVideoFrame on another.
    virtual void WriteAudio(const uint8_t* data, uint32_t byteCount, uint64_t ptsNs, uint64_t durationNs) = 0;
    // One raw camera frame of the size the video parameters imply.
    virtual void WriteVideoFrame(const uint8_t* data, uint64_t ptsNs, uint64_t durationNs) = 0;
};
