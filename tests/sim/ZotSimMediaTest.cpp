/*
 * Tests a named shared-memory media ring and the camera that feeds one. ZotSimMediaWriter creates
 * the object, fills a slot through BeginSlot and Publish, and may rewrite the header through
 * GetHeader. ZotSimMediaReader opens it by name and expected kind and checks the header once at
 * open. Read passes each frame as a View to a callback, and the result Frame, NoFrame, Torn or
 * Stopped reports how that went. Readers track sequence numbers, count missed frames, and wait on
 * the header's wakeCount futex until something really changes.
 */
#include "sim/ZotSimCamera.h"
#include "sim/ZotSimMediaReader.h"
#include "sim/ZotSimMediaWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
using ZotSimMedia::Kind;
using Result = ZotSimMediaReader::Result;

// The leading "/" matches the name form shm_open takes (the wait test opens it directly). The pid
// keeps concurrent test processes apart, and `what` separates the tests within one.
std::string TestName(const char* what) {
    return "/zt-sim-test-" + std::to_string(getpid()) + "-" + what;
}

// A block of 16 frames × 2 channels × 2 bytes is 64 bytes. That equals payloadCapacity, so one
// full block fills a slot exactly.
ZotSimMediaWriter::Params AudioParams(uint32_t slots) {
    ZotSimMediaWriter::Params p;
    p.kind = Kind::Audio;
    p.slotCount = slots;
    p.payloadCapacity = 64;
    p.sampleRate = 48000;
    p.channels = 2;
    p.bitsPerSample = 16;
    p.framesPerBlock = 16; // 64 bytes
    return p;
}

// Publishes one block whose payload is the byte `fill`, stamped `fill` * 10.
void PublishBlock(ZotSimMediaWriter& w, uint8_t fill) {
    // All 64 payload bytes are written, so v.data[0] in ReadOne reliably shows which block was
    // read.
    std::memset(w.BeginSlot(), fill, 64);
    w.Publish(uint64_t(fill) * 10, 64);
}

// Holds the sequence number, timestamp and first payload byte of the last frame a callback saw.
// PublishBlock makes the last two the fill value times ten and the fill value itself.
struct Seen {
    uint64_t seq = 0, ts = 0;
    uint8_t first = 0;
};

// Copies the View's fields inside the callback, since only seq, timestamp and the first byte are
// needed afterwards. newestOnly asks the reader to jump to the latest frame.
Result ReadOne(ZotSimMediaReader& r, Seen& seen, bool newestOnly = false) {
    return r.Read(
        [&](const ZotSimMediaReader::View& v) {
            seen = {v.seq, v.timestampNs, v.data[0]};
        },
        newestOnly);
}

// A reader opened before anything is published starts at the newest frame. It does not start at
// the first one, and the block it passed over is not counted as missed (GetMissed stays 0).
TEST(SimMediaTest, ReaderStartsAtTheNewestFrameAndThenFollowsInOrder) {
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(TestName("order"), AudioParams(4), error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(TestName("order"), Kind::Audio, error)) << error;
    Seen seen;
    EXPECT_EQ(ReadOne(r, seen), Result::NoFrame);
    PublishBlock(w, 1);
    PublishBlock(w, 2);
    ASSERT_EQ(ReadOne(r, seen), Result::Frame);
    // Sequence numbers start at 1 with the first Publish, so the second block carries seq 2.
    EXPECT_EQ(seen.seq, 2u);
    EXPECT_EQ(seen.first, 2);
    EXPECT_EQ(seen.ts, 20u);
    PublishBlock(w, 3);
    PublishBlock(w, 4);
    ASSERT_EQ(ReadOne(r, seen), Result::Frame);
    EXPECT_EQ(seen.seq, 3u);
    ASSERT_EQ(ReadOne(r, seen), Result::Frame);
    EXPECT_EQ(seen.seq, 4u);
    EXPECT_EQ(ReadOne(r, seen), Result::NoFrame);
    EXPECT_EQ(r.GetMissed(), 0u);
    w.Destroy();
    // Destroy from the producer side makes later reads report Stopped rather than NoFrame.
    EXPECT_EQ(ReadOne(r, seen), Result::Stopped);
}

TEST(SimMediaTest, AReaderThatFellBehindSkipsToTheOldestSafeFrameAndCountsTheLoss) {
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(TestName("lapped"), AudioParams(4), error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(TestName("lapped"), Kind::Audio, error)) << error;
    Seen seen;
    PublishBlock(w, 1);
    ASSERT_EQ(ReadOne(r, seen), Result::Frame);
    for (uint8_t i = 2; i <= 10; ++i)
        PublishBlock(w, i);
    // Slots hold 7..10, and the producer fills the slot of 7 next: 8 is the oldest safe one.
    ASSERT_EQ(ReadOne(r, seen), Result::Frame);
    EXPECT_EQ(seen.seq, 8u);
    EXPECT_EQ(seen.first, 8);
    // Sequence numbers 2 through 7 were never delivered: 6 frames.
    EXPECT_EQ(r.GetMissed(), 6u);
    // newestOnly jumps ahead and counts what it skips.
    PublishBlock(w, 11);
    PublishBlock(w, 12);
    ASSERT_EQ(ReadOne(r, seen, true), Result::Frame);
    EXPECT_EQ(seen.seq, 12u);
    // Jumping from 8 to 12 skips 9, 10 and 11, adding 3 to the earlier 6.
    EXPECT_EQ(r.GetMissed(), 9u);
}

// With 3 slots, publishing 2, 3 and 4 lands seq 4 in the slot seq 1 occupied, while the callback
// is still using it.
TEST(SimMediaTest, AFrameOverwrittenWhileTheConsumerUsesItIsReportedTorn) {
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(TestName("torn"), AudioParams(3), error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(TestName("torn"), Kind::Audio, error)) << error;
    PublishBlock(w, 1);
    const Result result = r.Read([&](const ZotSimMediaReader::View&) {
        for (uint8_t i = 2; i <= 4; ++i) // laps the ring during the consumer call
            PublishBlock(w, i);
    });
    EXPECT_EQ(result, Result::Torn);
    // The frame lost to tearing counts as one missed frame. The three new frames are still unread,
    // not missed.
    EXPECT_EQ(r.GetMissed(), 1u);
}

// WaitForNew takes milliseconds. It returns true on a real publication or on the producer
// stopping, and false once the timeout passes.
TEST(SimMediaTest, AWaitingReaderIsWokenByWhatIsPublishedAndNeverSleepsPastItsDeadline) {
    using Clock = std::chrono::steady_clock;
    const std::string name = TestName("wait");
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(name, AudioParams(4), error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(name, Kind::Audio, error)) << error;

    // Nothing published: the whole timeout passes.
    auto start = Clock::now();
    EXPECT_FALSE(r.WaitForNew(60));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));

    // A publication from another thread ends a long wait (a reader that slept
    // through it would take the full 20 s).
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PublishBlock(w, 1);
    });
    start = Clock::now();
    // The 10 s bound tolerates a slow machine, yet still tells a woken reader apart from one that
    // slept the full 20 s.
    EXPECT_TRUE(r.WaitForNew(20000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    producer.join();
    Seen seen;
    ASSERT_EQ(ReadOne(r, seen), Result::Frame);
    // The single read consumed the only frame, so nothing new remains.
    EXPECT_FALSE(r.HasNew());

    // A producer that keeps waking readers without publishing anything does
    // not end the wait early.
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* map = mmap(nullptr, ZotSimMedia::kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(map, MAP_FAILED);
    auto* header = static_cast<ZotSimMedia::Header*>(map);
    std::atomic<bool> stop{false};
    std::thread noisy([&] {
        while (!stop) {
            // FUTEX_WAKE with INT_MAX wakes every waiter on the wakeCount word. The reader must
            // recheck for a new frame and sleep again each time.
            header->wakeCount.fetch_add(1);
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&header->wakeCount), FUTEX_WAKE, INT_MAX, nullptr,
                    nullptr, 0);
        }
    });
    start = Clock::now();
    EXPECT_FALSE(r.WaitForNew(80));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));
    stop = true;
    noisy.join();
    munmap(map, ZotSimMedia::kHeaderSize);

    // The producer stopping ends the wait too.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Destroy runs on another thread while the main thread is blocked in WaitForNew.
        w.Destroy();
    });
    EXPECT_TRUE(r.WaitForNew(20000));
    stopper.join();
    EXPECT_EQ(ReadOne(r, seen), Result::Stopped);
}

// Each case creates a valid object and damages one header field through GetHeader. Open must then
// refuse it. Stride 8 is smaller than a slot header. Offset ~7 puts the slot end past 2^64.
// framesPerBlock 17 needs 17 × 4 = 68 bytes, more than the 64-byte slot.
TEST(SimMediaTest, MalformedHeadersAreRefused) {
    struct Case {
        const char* name;
        void (*damage)(ZotSimMedia::Header&);
    } cases[] = {
        {"magic", [](ZotSimMedia::Header& h) { h.magic ^= 1; }},
        {"version", [](ZotSimMedia::Header& h) { h.version = 99; }},
        {"slots beyond the object", [](ZotSimMedia::Header& h) { h.slotCount = 4000; }},
        {"stride beyond the object", [](ZotSimMedia::Header& h) { h.slotStride = 1U << 30; }},
        {"stride smaller than a slot header", [](ZotSimMedia::Header& h) { h.slotStride = 8; }},
        {"offset inside the header", [](ZotSimMedia::Header& h) { h.slotsOffset = 8; }},
        // The end of the slots wraps around to a small number.
        {"offset that wraps around", [](ZotSimMedia::Header& h) { h.slotsOffset = ~uint64_t(7); }},
        {"block larger than a slot", [](ZotSimMedia::Header& h) { h.framesPerBlock = 17; }},
    };
    for (const Case& c : cases) {
        ZotSimMediaWriter w;
        std::string error;
        ASSERT_TRUE(w.Create(TestName("bad"), AudioParams(4), error)) << error;
        c.damage(*w.GetHeader());
        ZotSimMediaReader r;
        EXPECT_FALSE(r.Open(TestName("bad"), Kind::Audio, error)) << c.name;
    }
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(TestName("kind"), AudioParams(4), error)) << error;
    ZotSimMediaReader r;
    // A kind that differs from the one created is refused, and so is a name with no object behind
    // it.
    EXPECT_FALSE(r.Open(TestName("kind"), Kind::Video, error));
    EXPECT_FALSE(r.Open(TestName("missing"), Kind::Audio, error));
}

// The producer may rewrite its header and slots at any time: what was checked at
// open stays in force, and every slot is checked against it.
TEST(SimMediaTest, SlotsAreCheckedAgainstTheLimitsTakenAtOpen) {
    // A 16 × 8 frame at 2 bytes a pixel is 256 payload bytes with a 32-byte pitch.
    ZotSimMediaWriter::Params p;
    p.kind = Kind::Video;
    p.slotCount = 3;
    p.maxWidth = 16;
    p.maxHeight = 8;
    p.payloadCapacity = 16 * 8 * 2;
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(TestName("limits"), p, error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(TestName("limits"), Kind::Video, error)) << error;

    struct Case {
        const char* name;
        uint32_t size, width, height, pitch;
        bool switchKind;
        Result expected;
    } cases[] = {
        {"a whole frame", 256, 16, 8, 32, false, Result::Frame},
        // A video reader that trusted a switched kind would skip the pitch check.
        {"kind switched to audio, huge pitch", 256, 16, 8, 0x80000000U, true, Result::Torn},
        {"pitch shorter than a line", 256, 16, 8, 30, false, Result::Torn},
        {"lines beyond the payload", 256, 16, 9, 32, false, Result::Torn},
        {"wider than the opened limit", 256, 17, 1, 34, false, Result::Torn},
        {"pitch times height wraps 32 bits", 256, 8, 2, 0x80000000U, false, Result::Torn},
        {"size beyond the slot", 0xFFFFFFFFU, 16, 8, 32, false, Result::Torn},
    };
    // Before each publish the header's kind and maxWidth are rewritten. The reader must keep what
    // it read at open. The callback reads the last pixel byte of every line, at y × pitch + width
    // × 2 − 1, so any case wrongly passed as Frame would index past the slot.
    for (const Case& c : cases) {
        std::memset(w.BeginSlot(), 0, 256);
        w.GetHeader()->kind = uint32_t(c.switchKind ? Kind::Audio : Kind::Video);
        // Raised to 0xFFFF here, yet GetLimits still reports the 16 taken at open (checked after
        // the loop).
        w.GetHeader()->maxWidth = 0xFFFF; // a raised limit is not seen after open
        w.Publish(1, c.size, c.width, c.height, c.pitch, 30);
        size_t touched = 0;
        const Result result = r.Read(
            [&](const ZotSimMediaReader::View& v) {
                for (uint32_t y = 0; y < v.height; ++y)
                    touched += v.data[size_t(y) * v.pitch + v.width * 2 - 1];
            },
            true);
        EXPECT_EQ(result, c.expected) << c.name;
        (void)touched;
    }
    EXPECT_EQ(r.GetLimits().maxWidth, 16u);
}

// blockBytes comes from the stream's format (16 frames × 2 channels × 2 bytes = 64), not from the
// 4096-byte slot. 4096 exceeds the block. 62 is not a whole number of 4-byte frames. 32 is eight
// whole frames, so it passes.
TEST(SimMediaTest, AudioBlocksAreBoundedToTheStreamsBlockSize) {
    auto params = AudioParams(3);
    params.payloadCapacity = 4096; // slots hold far more than one block
    ZotSimMediaWriter w;
    std::string error;
    ASSERT_TRUE(w.Create(TestName("block"), params, error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(TestName("block"), Kind::Audio, error)) << error;
    EXPECT_EQ(r.GetLimits().blockBytes, 64u);
    const struct {
        uint32_t size;
        Result expected;
    } cases[] = {{64, Result::Frame}, {4096, Result::Torn}, {62, Result::Torn}, {32, Result::Frame}};
    for (const auto& c : cases) {
        // Payload contents do not matter here, only the published size.
        w.BeginSlot();
        w.Publish(1, c.size);
        EXPECT_EQ(r.Read([](const ZotSimMediaReader::View&) {}, true), c.expected) << c.size;
    }
}

// RequestFormat returns an id. RequestState for that id stays 0 until the camera answers with a
// RequestResult. An applied request then shows up in the frames themselves.
TEST(SimMediaTest, CameraSwitchesToAFormatTheReaderRequests) {
    ZotSimTarget target(80, 25);
    ZotSimEventLog log;
    ZotSimCamera camera(target, log);
    std::string error;
    ASSERT_TRUE(camera.Start(TestName("camera"), 640, 480, 30, 3, "test", error)) << error;
    ZotSimMediaReader r;
    ASSERT_TRUE(r.Open(TestName("camera"), Kind::Video, error)) << error;

    // Polls every 5 ms for up to 10 s and returns the predicate's final value, so a stalled camera
    // fails the assertion instead of hanging the test.
    auto waitFor = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    const uint16_t bad = r.RequestFormat(1000, 1000, 30);
    ASSERT_TRUE(waitFor([&] { return r.RequestState(bad) != 0; }));
    EXPECT_EQ(r.RequestState(bad), uint32_t(ZotSimMedia::RequestResult::Unsupported));

    const uint16_t good = r.RequestFormat(1280, 720, 25);
    ASSERT_TRUE(waitFor([&] { return r.RequestState(good) != 0; }));
    EXPECT_EQ(r.RequestState(good), uint32_t(ZotSimMedia::RequestResult::Applied));
    ZotSimMediaReader::View last;
    ASSERT_TRUE(waitFor([&] {
        // newestOnly skips frames still queued in the old format, so the loop reaches the first
        // 1280-wide frame quickly.
        r.Read([&](const ZotSimMediaReader::View& v) { last = v; }, true);
        return last.width == 1280;
    }));
    EXPECT_EQ(last.height, 720u);
    // 2560 = 1280 pixels × 2 bytes, the YUY2 packing of two bytes per pixel.
    EXPECT_EQ(last.pitch, 2560u);
    EXPECT_EQ(last.fps, 25u);
    EXPECT_EQ(last.fourcc, ZotSimMedia::kFourccYuy2);
    EXPECT_EQ(camera.GetMode(), "1280x720@25");
}
} // namespace
