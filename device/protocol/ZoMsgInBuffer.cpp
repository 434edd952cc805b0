/*
 * Turns raw serial bytes pushed into the ring into verified messages using a state machine that
 * can resume between calls. PopMessage hunts for the preamble with FindPreambleUnSafe, peeks the
 * head, waits until the body and postamble are stored, and checks the postamble and the optional
 * CRC-8 before it consumes the frame. mState and mHead persist between calls, so a frame split
 * over several Push calls is finished by a later PopMessage. Push, Clear, GetParseState and
 * PopMessage serialize on mMutex, while the counters are atomics that can be read without it.
 */
#include "device/protocol/ZoMsgInBuffer.h"

#include "app/ZocLog.h"
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZoUtils.h"

#include <algorithm>

namespace {

// Debug dumps show at most this many bytes, and "..." marks a longer run.
constexpr size_t kDumpLimit = 20;
// Byte count of the preamble: the length to match, and the minimum stored before a hunt is worth
// starting.
constexpr size_t kPreambleSize = sizeof ZoMsg::kPreambleBytes;
constexpr size_t kPostambleSize = sizeof ZoMsg::kPostambleBytes;

// Returns before any hex conversion when Debug is off, so dropped data costs no string building.
void LogDump(const char* prefix, const uint8_t* data, size_t size, size_t limit) {
    ZotLogger& log = ZocLog::CommPort();
    if (!log.IsEnabled(ZotLogger::Level::Debug)) {
        return;
    }
    const std::string hex = ZoUtils::BinaryToHexString(data, std::min(size, limit));
    log.Debug("%s%s%s", prefix, hex.c_str(), size > limit ? "..." : "");
}

} // namespace

// With this reservation the first resize up to kMaxBodySize does not allocate. After a successful
// pop, mBody holds whatever buffer the caller swapped in.
ZoMsgInBuffer::ZoMsgInBuffer(size_t capacity) : ZoRingBuffer("MsgIn", capacity) {
    mBody.reserve(ZoMsg::kMaxBodySize);
}

bool ZoMsgInBuffer::Push(const void* bytes, size_t length) {
    std::lock_guard<std::mutex> lock(mMutex);
    // An overrun is counted once per refused chunk, not per byte.
    const bool stored = PushUnSafe(bytes, length);
    if (!stored)
        CountDrop(Drop::Overrun);
    return stored;
}

void ZoMsgInBuffer::Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    ClearUnSafe();
    // Without this reset, a stale ReadingBody or ReadingPostamble state and its mHead would be
    // applied to the unrelated bytes that arrive after the clear.
    mState = ParseState::SeekingPreamble;
    mMessagesPopped = 0;
    mPreamblesFound = 0;
    for (auto& dropped : mDropped)
        dropped = 0;
}

ZoMsgInBuffer::ParseState ZoMsgInBuffer::GetParseState() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

// The hunt only peeks while scanning and consumes once, at the end, with a single SkipUnSafe.
bool ZoMsgInBuffer::FindPreambleUnSafe(std::vector<uint8_t>& discarded) {
    const size_t stored = UsedUnSafe();
    size_t matched = 0;
    size_t index = 0;
    while (index < stored) {
        const uint8_t byte = PeekByteUnSafe(index++);
        if (byte == ZoMsg::kPreambleBytes[matched]) {
            // When the last preamble byte matches, index points just past it, so the skip consumes
            // the dropped bytes and the preamble together.
            if (++matched == kPreambleSize) {
                SkipUnSafe(index);
                return true;
            }
            continue;
        }
        // The bytes matched so far are dropped; the breaking byte itself may
        // start a preamble (3C 3C 5A A5 C3 ...). The preamble's bytes are all
        // different, so no longer prefix can survive the mismatch.
        discarded.insert(discarded.end(), ZoMsg::kPreambleBytes, ZoMsg::kPreambleBytes + matched);
        if (byte == ZoMsg::kPreambleBytes[0]) {
            matched = 1;
        } else {
            matched = 0;
            discarded.push_back(byte);
        }
    }
    // Keep a partial preamble for the next hunt.
    SkipUnSafe(stored - matched);
    return false;
}

void ZoMsgInBuffer::LogDiscardedBody(const uint8_t* body, size_t size) {
    if (size > 0) {
        LogDump("Msg.Body/discarded: ", body, size, kDumpLimit);
    }
}

// Only the preamble is consumed while a frame is being read: head, body and
// postamble stay in the ring (peeked) until the frame is verified. A damaged
// frame therefore costs just its preamble and the hunt resumes on the next
// byte, where a valid frame hidden in a corrupted size or body is found.
bool ZoMsgInBuffer::PopMessage(ZoMsg::Head& head, std::vector<uint8_t>& body) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (;;) {
        switch (mState) {
        case ParseState::SeekingPreamble: {
            // With fewer bytes than a preamble, nothing is scanned or discarded, so a preamble
            // still arriving is not lost.
            if (UsedUnSafe() < kPreambleSize) {
                return false;
            }
            // The member vector is reused across hunts, and clearing it makes the log show only
            // this hunt's skipped bytes.
            mDiscarded.clear();
            const bool found = FindPreambleUnSafe(mDiscarded);
            if (!mDiscarded.empty()) {
                LogDump("Msg.Preamble/discarded: ", mDiscarded.data(), mDiscarded.size(), kDumpLimit);
            }
            if (!found) {
                return false;
            }
            mPreamblesFound.fetch_add(1, std::memory_order_relaxed);
            mState = ParseState::ReadingHead;
            break;
        }
        case ParseState::ReadingHead:
            // A false peek means the head is not fully stored yet. The state stays ReadingHead, so
            // the next call retries from the same place.
            if (!PeekUnSafe(0, &mHead, sizeof mHead)) {
                return false;
            }
            // Only the preamble has been consumed, so after this drop the next hunt starts at the
            // head's first byte.
            if (mHead.size > ZoMsg::kMaxBodySize) {
                ZocLog::CommPort().Debug("Msg.Body: size (%hu) error", mHead.size);
                LogDump("Msg.Body/discarded: ", reinterpret_cast<const uint8_t*>(&mHead), sizeof mHead,
                        sizeof mHead);
                CountDrop(Drop::BodySize);
                mState = ParseState::SeekingPreamble;
                break;
            }
            // An empty body goes straight to the postamble check.
            mState = mHead.size == 0 ? ParseState::ReadingPostamble : ParseState::ReadingBody;
            break;
        case ParseState::ReadingBody:
            // Offsets count from the byte just after the consumed preamble, so the head and body
            // must both be present.
            if (UsedUnSafe() < sizeof mHead + mHead.size) {
                return false;
            }
            mState = ParseState::ReadingPostamble;
            break;
        case ParseState::ReadingPostamble: {
            // The head, body and postamble that are still unconsumed; with a 10-byte body this is
            // sizeof mHead + 10 + kPostambleSize.
            const size_t frameRest = sizeof mHead + mHead.size + kPostambleSize;
            if (UsedUnSafe() < frameRest) {
                return false;
            }
            // Set before the checks, so every exit from here, whether a drop or a delivered
            // message, begins the next frame with a new hunt.
            mState = ParseState::SeekingPreamble;
            mBody.resize(mHead.size);
            PeekUnSafe(sizeof mHead, mBody.data(), mBody.size());
            uint32_t postamble = 0;
            // The postamble bytes are read as a host-order uint32_t and compared with
            // ZoMsg::Postamble.
            PeekUnSafe(sizeof mHead + mHead.size, &postamble, sizeof postamble);
            if (postamble != ZoMsg::Postamble) {
                ZocLog::CommPort().Debug("Msg.Postamble: Wrong postamble [0x%08X] found, discard %zu bytes",
                                         postamble, mBody.size());
                LogDiscardedBody(mBody.data(), mBody.size());
                CountDrop(Drop::Postamble);
                break;
            }
            // A head CRC of 0 and an empty body both skip the CRC-8 check.
            if (mHead.crc != 0 && !mBody.empty()) {
                const uint8_t crc = ZoCrc::Crc8(mBody.data(), mBody.size());
                if (crc != mHead.crc) {
                    ZocLog::CommPort().Debug("Msg.Crc: Mismatched CRC for %hu, expected %hhX, actual %hhX",
                                             mHead.type, mHead.crc, crc);
                    LogDiscardedBody(mBody.data(), mBody.size());
                    CountDrop(Drop::Crc);
                    break;
                }
            }
            // The frame leaves the ring only now, once every check has passed.
            SkipUnSafe(frameRest);
            head = mHead;
            // Swapping hands over the body with no copy, and the caller's previous buffer becomes
            // mBody.
            body.swap(mBody);
            mMessagesPopped.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        }
    }
}
