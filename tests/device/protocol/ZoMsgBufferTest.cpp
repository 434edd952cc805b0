/*
 * Exercises the framed message protocol from both ends. ZoMsgOutBuffer turns typed records into
 * frames, and ZoMsgInBuffer parses a byte stream back into type, seq and body. Send-side tests
 * drain the out buffer and either compare the bytes with MakeFrame or feed them into an in buffer,
 * so each end checks the other. A frame holds a 4-byte preamble, then flags at offset 4, crc at 5,
 * and seq, type and body size as little-endian pairs at 6, 8 and 10. The body starts at offset 12
 * and is followed by a 4-byte postamble. Receive-side tests feed split, damaged and noisy streams
 * and check which frames survive and how drops are counted and logged.
 */
#include "LogCapture.h"
#include "device/protocol/FrameBytes.h"
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/protocol/ZoMsgOutBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Owner hooks seen by ZoMsgOutBuffer. The tests show that a push refused by PrePushPacket never
// reaches PostPushPacket, while a push rejected for lack of space does reach it, with false.
struct FakeOwner {
    bool allow = true;
    int posts = 0;
    bool lastPost = false;
    bool PrePushPacket(ZoMsg::Type, size_t) { return allow; }
    void PostPushPacket(bool ok) {
        ++posts;
        lastPost = ok;
    }
};

struct OutFixture {
    explicit OutFixture(size_t capacity = ZoRingBuffer::kDefaultCapacity) : out(owner, capacity) {}
    // Sizes the vector to every used byte, then trims it to what TakeBytes actually handed over.
    Bytes Drain() {
        Bytes bytes(out.GetUsed());
        bytes.resize(out.TakeBytes(bytes.data(), bytes.size()));
        return bytes;
    }
    FakeOwner owner;
    ZoMsgOutBuffer<FakeOwner> out;
};

using FrameBytes::MakeFrame;

struct Popped {
    uint16_t type;
    uint16_t seq;
    Bytes body;
    bool operator==(const Popped&) const = default;
};

std::vector<Popped> PopAll(ZoMsgInBuffer& in) {
    std::vector<Popped> result;
    ZoMsg::Head head;
    Bytes body;
    // PopMessage returns false once no complete frame is left, so this collects everything parsed
    // so far; a partial frame stays inside the buffer for the next Push.
    while (in.PopMessage(head, body)) {
        result.push_back({head.type, head.seq, body});
    }
    return result;
}

std::vector<Popped> Feed(ZoMsgInBuffer& in, const Bytes& bytes) {
    EXPECT_TRUE(in.Push(bytes.data(), bytes.size()));
    return PopAll(in);
}

// ---- send side ----

TEST(ZoMsgOutBuffer, GoldenFrames) {
    OutFixture f;
    // The first push of a fresh buffer gets seq 1, and Disconnect has no body, so the frame is the
    // 16 bytes of overhead alone, with type 20 and size 0 in the head.
    ASSERT_TRUE(f.out.PushPacket(ZoMsg::Type::Disconnect));
    EXPECT_EQ(f.Drain(), (Bytes{0x3C, 0x5A, 0xA5, 0xC3, 0, 0, 1, 0, 20, 0, 0, 0, 0xC9, 0x6D, 0xD6, 0x9C}));

    ASSERT_TRUE(
        f.out.PushPacket(ZoMsg::Type::Ping, ZoMsg::Body::PingType{ZoMsg::Body::PingType::kKeepAlive}));
    EXPECT_EQ(f.Drain(), MakeFrame(200, 2, {2, 0}));
    // Byte 5 is the crc, a CRC-8 over the 2-byte body; ZoWireFormatTest checks the same keep-alive
    // value.
    EXPECT_EQ(MakeFrame(200, 2, {2, 0})[5], 0x2A);

    const ZoMsg::Body::ToviConfig config;
    ASSERT_TRUE(f.out.PushPacket(ZoMsg::Type::ToviConfig, config));
    Bytes frame = f.Drain();
    // 36 = 16 bytes of overhead + the 20-byte record.
    ASSERT_EQ(frame.size(), 36u);
    EXPECT_EQ(frame[4], 2); // flags
    EXPECT_EQ(frame[5], ZoCrc::Crc8(&config, sizeof config));

    // VCommData is always 260 bytes, whatever the count.
    uint8_t data[256] = {'h', 'i'};
    // The nullptr takes the next sequence number. The count 2 fills the record's first four bytes,
    // and the whole 256-byte data array follows.
    ASSERT_TRUE(f.out.PushPacket(ZoMsg::Type::VCommData, nullptr, int32_t(2), data));
    frame = f.Drain();
    ASSERT_EQ(frame.size(), 16u + 260);
    EXPECT_EQ(frame[4], 0);
    // The size field at offsets 10 and 11 reads 260 = 4-byte count + 256 data bytes.
    EXPECT_EQ(frame[10] | frame[11] << 8, 260);
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.begin() + 18), (Bytes{2, 0, 0, 0, 'h', 'i'}));

    // Record + buffer: checksum over both, record first; a zero length sends the record alone.
    const uint8_t text[3] = {7, 8, 9};
    ASSERT_TRUE(f.out.PushPacketWithBuffer(ZoMsg::Type::DiskRead10, nullptr, int32_t(3), 3, text));
    EXPECT_EQ(f.Drain(), MakeFrame(650, 5, {3, 0, 0, 0, 7, 8, 9}));
    ASSERT_TRUE(f.out.PushPacketWithBuffer(ZoMsg::Type::DiskRead10, nullptr, int32_t(-10), 0, nullptr));
    // int32 -10 is F6 FF FF FF in little-endian two's complement.
    EXPECT_EQ(f.Drain(), MakeFrame(650, 6, {0xF6, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(f.out.PushPacketWithBuffer(ZoMsg::Type::PasteText, nullptr, 3, text));
    EXPECT_EQ(f.Drain(), MakeFrame(420, 7, {7, 8, 9}));
    EXPECT_EQ(f.owner.posts, 7);
}

TEST(ZoMsgOutBuffer, SequenceNumbers) {
    OutFixture f;
    (void)f.out.PushPacket(ZoMsg::Type::Keyboard, ZoMsg::Body::Keyboard{});
    uint16_t request = 0;
    (void)f.out.PushPacket(ZoMsg::Type::MscDiskControl, &request, ZoMsg::Body::MscDisk::Command{1, 0},
                           ZoMsg::Body::MscDisk::Info{512, 100});
    // A pointed-to 0 is replaced by the next counter value, here 2, and written back to the
    // caller.
    EXPECT_EQ(request, 2); // assigned and handed back
    uint16_t reply = 0x4242;
    (void)f.out.PushPacket(ZoMsg::Type::DiskWrite10, &reply, int32_t(512));
    EXPECT_EQ(reply, 0x4242);
    (void)f.out.PushPacket(ZoMsg::Type::Reboot);
    const Bytes bytes = f.Drain();

    ZoMsgInBuffer in;
    const auto popped = Feed(in, bytes);
    ASSERT_EQ(popped.size(), 4u);
    EXPECT_EQ(popped[0].seq, 1);
    EXPECT_EQ(popped[1].seq, 2);
    // 10 = 2-byte Command + 8-byte Info, laid back to back.
    EXPECT_EQ(popped[1].body.size(), 10u);
    EXPECT_EQ(popped[2].seq, 0x4242); // echoed; the counter did not move
    EXPECT_EQ(popped[3].seq, 3);

    // Reboot took seq 3, so the counter stands at 3; 65532 more pings bring it to 65535, and the
    // next push wraps it to 0.
    for (int i = 3; i < 65535; ++i) {
        (void)f.out.PushPacket(ZoMsg::Type::Ping);
        f.Drain();
    }
    EXPECT_EQ(f.out.GetSequenceCounter(), 65535);
    (void)f.out.PushPacket(ZoMsg::Type::Ping);
    EXPECT_EQ(f.out.GetSequenceCounter(), 0); // wraps
}

TEST(ZoMsgOutBuffer, FullBufferDropsWholeFrame) {
    // With capacity 64, the 18-byte ping (16 + 2) moves both ring positions to 18 before the real
    // test starts.
    OutFixture f(64);
    (void)f.out.PushPacket(ZoMsg::Type::Ping, ZoMsg::Body::PingType{}); // 18 bytes
    f.Drain();                                                          // ring positions now mid-storage
    LogCapture log;
    // Exactly the free space: accepted, wrapping around the end of the storage.
    const Bytes body(48, 0xAB);
    // 48 + 16 = 64 bytes, exactly what is free, so the frame runs from 18 to the end of storage
    // and continues at 0.
    ASSERT_TRUE(f.out.PushPacketWithBuffer(ZoMsg::Type::VTermData, nullptr, body.size(), body.data()));
    EXPECT_TRUE(f.owner.lastPost);
    // One more byte does not fit: nothing written, the counter untouched.
    EXPECT_FALSE(f.out.PushPacket(ZoMsg::Type::Disconnect));
    EXPECT_FALSE(f.owner.lastPost);
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("Out buffer is full, discard message, type 20, bodySize 0"), std::string::npos)
        << lines;
    EXPECT_EQ(f.out.GetUsed(), 64u);
    // Ping took 1 and VTermData 2; the dropped Disconnect claimed no number.
    EXPECT_EQ(f.out.GetSequenceCounter(), 2);
    EXPECT_EQ(f.Drain(), MakeFrame(511, 2, body));

    // A refused pre-push check writes nothing and skips the post-push notice.
    f.owner.allow = false;
    const int posts = f.owner.posts;
    EXPECT_FALSE(f.out.PushPacket(ZoMsg::Type::Disconnect));
    EXPECT_EQ(f.owner.posts, posts);
    EXPECT_EQ(f.out.GetUsed(), 0u);
}

// Bulk traffic fills the ring but not the input lane; the output side
// finishes the frame it is taking and then sends input first.
TEST(ZoMsgOutBuffer, InputHasALaneOfItsOwnAndGoesFirst) {
    OutFixture f;
    const Bytes bulk(260, 0x55);
    int bulkFrames = 0;
    // Each VCommData frame is 260 + 16 = 276 bytes; pushing until a refusal leaves the shared ring
    // without room for one more.
    while (f.out.PushPacketWithBuffer(ZoMsg::Type::VCommData, nullptr, bulk.size(), bulk.data()))
        ++bulkFrames;
    EXPECT_LT(f.out.GetFree(ZoMsg::Type::VCommData), bulk.size() + ZoMsg::kFrameOverhead);
    EXPECT_EQ(f.out.GetFree(ZoMsg::Type::Keyboard), ZoMsgOutBuffer<FakeOwner>::kInputLaneCapacity);

    Bytes wire(100);
    // 100 of the first bulk frame's 276 bytes are out, so its other 176 must come before any input
    // frame.
    ASSERT_EQ(f.out.TakeBytes(wire.data(), wire.size()), 100u); // part of the first bulk frame
    ZoMsg::Body::Keyboard key;
    key.keys[0] = 0x04;
    ZoMsg::Body::Mouse move;
    move.x = 5;
    int inputFrames = 0;
    // ++inputFrames yields at least 1, so it never ends the && chain. Keyboard and mouse
    // alternate, keyboard first, until either push is refused.
    while (f.out.PushPacket(ZoMsg::Type::Keyboard, key) && ++inputFrames &&
           f.out.PushPacket(ZoMsg::Type::Mouse, move))
        ++inputFrames;
    EXPECT_GT(inputFrames, 300);
    // Taken out in odd pieces, as the output thread might.
    for (size_t piece = 1; f.out.GetUsed() > 0; piece = piece % 45 + 7) {
        Bytes chunk(piece);
        chunk.resize(f.out.TakeBytes(chunk.data(), chunk.size()));
        wire.insert(wire.end(), chunk.begin(), chunk.end());
    }

    ZoMsgInBuffer in; // more than its ring holds: fed in pieces
    std::vector<Popped> popped;
    for (size_t at = 0; at < wire.size(); at += 4096) {
        const auto some = Feed(in, Bytes(wire.begin() + std::ptrdiff_t(at),
                                         wire.begin() + std::ptrdiff_t(std::min(wire.size(), at + 4096))));
        popped.insert(popped.end(), some.begin(), some.end());
    }
    ASSERT_EQ(popped.size(), size_t(bulkFrames + inputFrames));
    EXPECT_EQ(popped[0].type, 510);
    for (int i = 1; i <= inputFrames; ++i)
        ASSERT_EQ(popped[size_t(i)].type, i % 2 ? 400 : 410) << i;
    for (size_t i = size_t(inputFrames) + 1; i < popped.size(); ++i)
        ASSERT_EQ(popped[i].type, 510) << i;
    // Each lane keeps its own order.
    for (size_t i = 1; i < popped.size(); ++i) {
        // All bulk frames were pushed before any input, so adjacent bulk frames carry consecutive
        // seqs.
        if (popped[i].type == 510 && popped[i - 1].type == 510) {
            ASSERT_EQ(popped[i].seq, popped[i - 1].seq + 1) << i;
        }
    }
}

// ---- receive side ----

TEST(ZoMsgInBuffer, BodySizeLimitAndUncheckedCrc) {
    ZoMsgInBuffer in;
    // 1088 bytes is the largest body accepted; one byte more is refused with a log line.
    const Bytes largest(1088, 0x11);
    auto popped = Feed(in, MakeFrame(511, 1, largest));
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].body, largest);

    LogCapture log;
    const Bytes tooLarge(1089, 0x11);
    EXPECT_TRUE(Feed(in, MakeFrame(511, 2, tooLarge)).empty());
    EXPECT_NE(log.Take().find("Msg.Body: size (1089) error"), std::string::npos);

    // crc 0 means "not checked", even for a corrupt body.
    Bytes frame = MakeFrame(511, 3, {1, 2, 3}, /*withCrc=*/false);
    // Offset 13 is the second body byte. 2 ^ 0xFF = 0xFD gets through because the crc byte is 0.
    frame[13] ^= 0xFF;
    popped = Feed(in, frame);
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(popped[0].body, (Bytes{1, 0xFD, 3}));
    // The oversized frame still counts as a preamble found, but not as a message popped.
    EXPECT_EQ(in.GetMessagesPopped(), 2u);
    EXPECT_EQ(in.GetPreamblesFound(), 3u);
}

TEST(ZoMsgInBuffer, FramesSplitAcrossReads) {
    const Bytes a = MakeFrame(101, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const Bytes b = MakeFrame(20, 2, {});
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    // Every split point of two frames, including inside the preamble (3C 5A | A5 C3).
    for (size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        ZoMsgInBuffer in;
        auto popped = Feed(in, Bytes(stream.begin(), stream.begin() + split));
        EXPECT_EQ(popped.size(), split >= a.size() + b.size() ? 2u : split >= a.size() ? 1u : 0u);
        const auto rest = Feed(in, Bytes(stream.begin() + split, stream.end()));
        popped.insert(popped.end(), rest.begin(), rest.end());
        ASSERT_EQ(popped.size(), 2u);
        EXPECT_EQ(popped[0].body.size(), 10u);
        EXPECT_EQ(popped[1].type, 20);
        EXPECT_EQ(in.GetParseState(), ZoMsgInBuffer::ParseState::SeekingPreamble);
    }
}

// Damaged input around valid frames: each row is a byte sequence that must
// yield exactly the listed frames.
TEST(ZoMsgInBuffer, ResynchronisesOnTheNextByte) {
    const Bytes good = MakeFrame(400, 7, {0, 0, 4, 0, 0, 0, 0, 0});
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    Bytes badSize = MakeFrame(511, 1, {1, 2});
    // The 64 zero bytes appended in its case let this claimed body complete. The postamble check
    // then fails, and the parser has to rescan the swallowed bytes to find the good frame.
    badSize[10] = 0x40; // size 64: the good frame lies inside the claimed body
    Bytes badPostamble = MakeFrame(511, 1, {1, 2});
    badPostamble.back() = 0;
    Bytes badCrc = MakeFrame(511, 1, {1, 2});
    badCrc[12] ^= 0x10;
    // A frame whose body carries a complete frame (e.g. a corrupted, longer frame).
    Bytes wrapper = MakeFrame(511, 1, good);
    // Flipping the crc's lowest bit rejects the outer frame. The expected type 400 means the inner
    // frame must be found by rescanning the outer body.
    wrapper[5] ^= 1;

    // frames counts the copies of good that must come out. Every output is checked to be type 400,
    // seq 7, so nothing from a damaged frame may leak through.
    struct Case {
        const char* name;
        Bytes input;
        size_t frames;
    } cases[] = {
        {"stray 3C ahead of a frame", join({{0x3C}, good}), 1},
        {"broken preamble then frame", join({{0x3C, 0x5A, 0x3C, 0x5A, 0xA5, 0x00}, good}), 1},
        {"garbage between frames", join({good, {0x00, 0xFF, 0x3C, 0x5A, 0xA5}, good}), 2},
        {"oversized head", join({{0x3C, 0x5A, 0xA5, 0xC3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, good}), 1},
        {"size covering the next frame", join({badSize, good, Bytes(64, 0)}), 1},
        {"bad postamble", join({badPostamble, good}), 1},
        {"bad crc", join({badCrc, good}), 1},
        {"frame inside a damaged body", wrapper, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZoMsgInBuffer in;
        const auto popped = Feed(in, c.input);
        ASSERT_EQ(popped.size(), c.frames);
        for (const auto& p : popped) {
            EXPECT_EQ(p.type, 400);
            EXPECT_EQ(p.seq, 7);
        }
    }
}

TEST(ZoMsgInBuffer, DamageLogLines) {
    ZoMsgInBuffer in;
    LogCapture log;
    // 25 bytes without a preamble are discarded; the log shows the first 20 in hex and marks the
    // rest with "...".
    Feed(in, Bytes(25, 0x01));
    Bytes badPostamble = MakeFrame(511, 1, {0xAB, 0xCD, 0xEF});
    // 15 + 3 is the last byte of the 19-byte frame, which lies in the postamble; the three body
    // bytes are logged as discarded.
    badPostamble[15 + 3] = 0x00;
    Feed(in, badPostamble);
    Bytes badCrc = MakeFrame(300, 1, {0x10, 0x20});
    // The log reports the head's crc byte as expected and the computed value as actual.
    badCrc[5] = 0x77;
    Feed(in, badCrc);
    const std::string lines = log.Take();
    for (const char* expected : {
             "Msg.Preamble/discarded: 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 ...",
             "Msg.Postamble: Wrong postamble [0x00D66DC9] found, discard 3 bytes",
             "Msg.Body/discarded: ABCD EF",
             "Msg.Crc: Mismatched CRC for 300, expected 77, actual ",
             "Msg.Body/discarded: 1020 ",
         }) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    }
    EXPECT_EQ(in.GetMessagesPopped(), 0u);
    EXPECT_EQ(in.GetPreamblesFound(), 2u);
}

TEST(ZoMsgInBuffer, OverrunDropsChunkAndClearResets) {
    ZoMsgInBuffer in(64);
    const Bytes frame = MakeFrame(200, 1, {2, 0});
    EXPECT_TRUE(in.Push(frame.data(), 10)); // a partial frame stays stored
    LogCapture log;
    const Bytes big(60, 0);
    // A chunk larger than the free space is refused whole, not partly stored.
    EXPECT_FALSE(in.Push(big.data(), big.size()));
    EXPECT_NE(log.Take().find("Buffer.Push/MsgIn: buffer overrun, requested 60, available 54, capacity 64"),
              std::string::npos);
    EXPECT_EQ(Feed(in, Bytes(frame.begin() + 10, frame.end())).size(), 1u);
    Feed(in, Bytes(frame.begin(), frame.begin() + 7));
    // Clear drops the stored 7-byte partial frame and zeroes the counters, so a full frame
    // afterwards parses cleanly.
    in.Clear();
    EXPECT_EQ(in.GetMessagesPopped(), 0u);
    EXPECT_EQ(in.GetPreamblesFound(), 0u);
    EXPECT_EQ(Feed(in, frame).size(), 1u);
}

// Every thrown-away frame or chunk is counted under its reason; the
// counters start again at Clear.
TEST(ZoMsgInBuffer, DropsCountedByReason) {
    using D = ZoMsgInBuffer::Drop;
    const Bytes good = MakeFrame(200, 1, {2, 0});
    Bytes badCrc = good;
    badCrc[12] ^= 0xFF; // first body byte
    Bytes badPostamble = good;
    badPostamble.back() ^= 0xFF;
    Bytes oversized = good;
    // Both size bytes set to 0xFF put the claimed body above the 1088-byte limit.
    oversized[10] = 0xFF; // body size 0xFF02
    oversized[11] = 0xFF;
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        size_t frames;
        uint32_t overrun, bodySize, postamble, crc;
    };
    const Case cases[] = {
        {"clean", {good, good}, 2, 0, 0, 0, 0},
        {"bad CRC", {badCrc, good}, 1, 0, 0, 0, 1},
        {"bad postamble", {badPostamble, good}, 1, 0, 0, 1, 0},
        {"oversized body", {oversized, good}, 1, 0, 1, 0, 0},
        {"overrun", {good, Bytes(100, 0), good}, 2, 1, 0, 0, 0},
        {"one of each", {badCrc, badPostamble, oversized, Bytes(100, 0), good}, 1, 1, 1, 1, 1},
    };
    // Every case uses a 64-byte ring, so the 100-zero chunk always overruns and is dropped as one
    // chunk.
    for (const Case& c : cases) {
        ZoMsgInBuffer in(64);
        LogCapture log;
        size_t frames = 0;
        for (const Bytes& chunk : c.chunks) {
            (void)in.Push(chunk.data(), chunk.size());
            frames += PopAll(in).size();
        }
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(in.GetDropped(D::Overrun), c.overrun) << c.what;
        EXPECT_EQ(in.GetDropped(D::BodySize), c.bodySize) << c.what;
        EXPECT_EQ(in.GetDropped(D::Postamble), c.postamble) << c.what;
        EXPECT_EQ(in.GetDropped(D::Crc), c.crc) << c.what;
        in.Clear();
        for (D reason : {D::Overrun, D::BodySize, D::Postamble, D::Crc})
            EXPECT_EQ(in.GetDropped(reason), 0u) << c.what;
    }
}

// Valid frames mixed with garbage and frames damaged by one byte, fed in
// random chunks: every undamaged frame comes out exactly once, in order.
TEST(ZoMsgInBuffer, NoiseKeepsEveryUndamagedFrame) {
    std::mt19937 rng(20261211);
    auto rand = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Bytes stream;
        std::vector<Popped> expected;
        for (uint16_t i = 1; i <= 200; ++i) {
            // About a third of the frames get up to 39 garbage bytes in front. A quarter of those
            // bytes come from the first three preamble bytes, to start false preambles.
            if (rand(3) == 0) { // garbage, biased towards preamble bytes
                for (uint32_t n = rand(40); n > 0; --n) {
                    stream.push_back(rand(4) == 0 ? ZoMsg::kPreambleBytes[rand(3)] : uint8_t(rng()));
                }
            }
            // One body in five may be any size up to the 1088-byte limit; the rest stay below 40
            // bytes.
            Bytes body(rand(5) == 0 ? rand(1089) : rand(40));
            for (auto& b : body) {
                b = uint8_t(rng());
            }
            Bytes frame = MakeFrame(uint16_t(100 + rand(600)), i, body);
            if (rand(4) == 0) {
                // One damaged byte where the parser must notice it: preamble,
                // crc (when checked), size, body (when checked) or postamble.
                const bool checked = frame[5] != 0 && !body.empty();
                std::vector<size_t> spots = {rand(4), 10, 11, frame.size() - 1 - rand(4)};
                if (checked) {
                    spots.push_back(5);
                    spots.push_back(12 + rand(uint32_t(body.size())));
                }
                const size_t spot = spots[rand(uint32_t(spots.size()))];
                const uint8_t old = frame[spot];
                frame[spot] = uint8_t(old ^ (1 + rand(255)));
                if (spot == 5 && frame[5] == 0) { // a crc of 0 would switch the check off
                    // Example: old 0x80 damaged to 0 becomes 0x01, which still differs from 0x80.
                    // For any other old value, flipping the top bit gives a nonzero value
                    // different from old.
                    frame[5] = old == 0x80 ? 0x01 : uint8_t(old ^ 0x80);
                }
            } else {
                expected.push_back({uint16_t(frame[8] | frame[9] << 8), i, body});
            }
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        // 1200 > 1088 + 4, the most a size within the limit can claim past the head, so any such
        // claim reaches its postamble check.
        stream.insert(stream.end(), 1200, 0); // lets an over-long claimed size run out

        ZoMsgInBuffer in;
        std::vector<Popped> popped;
        for (size_t pos = 0; pos < stream.size();) {
            const size_t n = std::min<size_t>(1 + rand(1500), stream.size() - pos);
            const auto got = Feed(in, Bytes(stream.begin() + pos, stream.begin() + pos + n));
            popped.insert(popped.end(), got.begin(), got.end());
            pos += n;
        }
        ASSERT_EQ(popped.size(), expected.size());
        EXPECT_TRUE(popped == expected);
        EXPECT_EQ(in.GetMessagesPopped(), expected.size());
    }
}

} // namespace
