#pragma once
#include "sim/ZotSimMediaLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// The reading side of one shared-memory media stream written by tovi-sim
// (layout in ZotSimMediaLayout.h). The application's Linux camera and audio
// layer uses it as well as the tests. Not thread-safe: one reader thread.
//
// Security (docs/SECURITY.md): the object belongs to another process. The
// header is checked once at open in checked arithmetic, and the kind, slot
// geometry and format limits taken then are the only ones used afterwards;
// each slot's size and dimensions are checked against them before the
// consumer sees it, and a frame is reported only when its slot was not
// rewritten while the consumer looked at it.
class ZotSimMediaReader {
public:
    enum class Result {
        Frame,   // the consumer saw one complete frame or block
        NoFrame, // nothing new yet
        Torn,    // the producer overwrote the slot while the consumer used it; drop the copy
        Stopped, // the producer stopped (quit or unplugged); reopen when it comes back
        Error,   // not open, or the header is malformed
    };

    // One frame or block as the consumer sees it, valid only during the call.
    struct View {
        uint64_t seq = 0;
        uint64_t timestampNs = 0;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        uint32_t width = 0, height = 0, pitch = 0, fps = 0, fourcc = 0;
    };

    ZotSimMediaReader() = default;
    ~ZotSimMediaReader();
    ZotSimMediaReader(const ZotSimMediaReader&) = delete;
    ZotSimMediaReader& operator=(const ZotSimMediaReader&) = delete;

    // What the header said at open; never re-read from the producer.
    struct Limits {
        ZotSimMedia::Kind kind = ZotSimMedia::Kind::Video;
        uint32_t maxWidth = 0, maxHeight = 0;                                         // video
        uint32_t sampleRate = 0, channels = 0, bitsPerSample = 0, framesPerBlock = 0; // audio
        uint32_t blockBytes = 0; // audio: the largest block accepted
        uint32_t producerPid = 0;
    };

    // Maps the object `name` (a regular shared-memory object of this user that
    // no one else may write) and checks its header against `kind`.
    bool Open(const std::string& name, ZotSimMedia::Kind kind, std::string& error);
    // Checks and reads a stream in memory the caller keeps mapped (at least
    // `size` bytes, 8-byte aligned) until Close or destruction.
    bool Attach(void* base, size_t size, ZotSimMedia::Kind kind, std::string& error);
    void Close();
    bool IsOpen() const { return mBase != nullptr; }
    const Limits& GetLimits() const { return mLimits; }
    // The producer's state word (Starting, Running, Stopped); Stopped when closed.
    uint32_t GetState() const;

    // Hands the consumer the frame after the last one read (the newest one on
    // the first call, or always when `newestOnly`). Frames that were
    // overwritten before they could be read are counted in GetMissed().
    // `consume` is any callable taking a View; it is called in place (no
    // copy, nothing allocated), so a reader polling hundreds of times a
    // second costs nothing on the heap.
    template <typename Consume> Result Read(Consume&& consume, bool newestOnly = false) {
        using Callable = std::remove_reference_t<Consume>;
        return ReadInto([](void* context, const View& view) { (*static_cast<Callable*>(context))(view); },
                        const_cast<void*>(static_cast<const void*>(std::addressof(consume))), newestOnly);
    }

    // Something not yet read was published, or the producer stopped.
    bool HasNew() const;
    // Sleeps until HasNew() or `timeoutMs` passed, woken by the producer
    // (a futex on the header's wake word) rather than by polling; returns
    // HasNew(). Never sleeps longer than asked, whatever the producer does.
    bool WaitForNew(int timeoutMs) const;

    uint64_t GetLastSeq() const { return mLastSeq; }
    uint64_t GetMissed() const { return mMissed; }

    // Video: asks the producer for another frame size and rate. Returns the
    // request's serial number (nonzero); RequestState tells the outcome.
    uint16_t RequestFormat(uint16_t width, uint16_t height, uint16_t fps);
    // 0 while pending (or unknown serial), else a ZotSimMedia::RequestResult value.
    uint32_t RequestState(uint16_t serial) const;

private:
    Result ReadInto(void (*consume)(void* context, const View& view), void* context, bool newestOnly);

    uint8_t* mBase = nullptr;
    size_t mSize = 0;
    bool mMapped = false;
    Limits mLimits;
    uint32_t mSlotCount = 0;
    uint32_t mStride = 0;
    uint64_t mSlotsOffset = 0;
    uint64_t mLastSeq = 0;
    uint64_t mMissed = 0;
    uint16_t mRequestSerial = 0;
};
