#pragma once
#include "device/protocol/ZoMsg.h"
#include "device/protocol/ZoRingBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// The receive ring: raw serial bytes in, verified messages out.
//
// Security note: everything stored here comes from the serial line and is
// untrusted. The parser never trusts the head's size beyond kMaxBodySize,
// keeps every frame inside the fixed ring and drops damaged frames; a valid
// frame hidden behind or inside a damaged one is still found, because the
// preamble hunt resumes right after the damaged frame's preamble.
// See docs/SECURITY.md (fuzz: msg_in_buffer).
class ZoMsgInBuffer : public ZoRingBuffer {
public:
    enum class ParseState : uint8_t {
        SeekingPreamble = 0,
        ReadingHead = 1,
        ReadingBody = 2,
        ReadingPostamble = 3,
    };

    // Why received bytes were thrown away, each counted beside the preambles.
    enum class Drop : uint8_t {
        Overrun = 0,   // a pushed chunk that did not fit (counted per chunk)
        BodySize = 1,  // a head announcing a body above kMaxBodySize
        Postamble = 2, // a frame without its postamble
        Crc = 3,       // a body whose CRC-8 does not match the head's
    };
    static constexpr size_t kDropReasons = 4;

    explicit ZoMsgInBuffer(size_t capacity = kDefaultCapacity);

    // Appends raw serial bytes; false (the whole chunk dropped, overrun
    // logged) when they do not fit.
    [[nodiscard]] bool Push(const void* bytes, size_t length);

    // Takes out the next complete, verified message; the body array is
    // handed over (swapped), not copied. Damaged frames met on the way are
    // logged and dropped. False when more bytes are needed.
    [[nodiscard]] bool PopMessage(ZoMsg::Head& head, std::vector<uint8_t>& body);

    // The preamble hunt; the caller holds the mutex. Consumes bytes up to and
    // including a preamble (true), appending the bytes it skips to `discarded`.
    // A partial preamble at the end of the stored bytes is kept for the next hunt.
    bool FindPreambleUnSafe(std::vector<uint8_t>& discarded);

    // Empties the ring and resets the parser and every counter.
    void Clear();

    uint32_t GetMessagesPopped() const { return mMessagesPopped.load(std::memory_order_relaxed); }
    uint32_t GetPreamblesFound() const { return mPreamblesFound.load(std::memory_order_relaxed); }
    uint32_t GetDropped(Drop reason) const {
        return mDropped[size_t(reason)].load(std::memory_order_relaxed);
    }
    ParseState GetParseState();

protected:
    std::mutex mMutex; // guards the ring and the parser

private:
    void LogDiscardedBody(const uint8_t* body, size_t size);
    void CountDrop(Drop reason) { mDropped[size_t(reason)].fetch_add(1, std::memory_order_relaxed); }

    ParseState mState = ParseState::SeekingPreamble;
    std::atomic<uint32_t> mMessagesPopped{0};
    std::atomic<uint32_t> mPreamblesFound{0};
    std::array<std::atomic<uint32_t>, kDropReasons> mDropped{};
    ZoMsg::Head mHead;
    std::vector<uint8_t> mBody;
    std::vector<uint8_t> mDiscarded;
};
