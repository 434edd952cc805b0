/*
 * Tests ZocCommPort, which opens a Tovi serial line and passes the bytes read from it to the
 * global message channel's input. Frames queued on the channel go out through it. Each test works
 * on a pseudo-terminal pair, and SetUp registers a VTermData handler that records sequence numbers
 * and body sizes under a mutex, since frames are dispatched on the port's thread. Besides open
 * failures and normal traffic, the tests call the read event directly and simulate an unplugged
 * device through the unplug hooks, which TearDown clears.
 */
#include "device/transport/ZocCommPort.h"
#include "../protocol/LogCapture.h"
#include "PtyPair.h"
#include "app/ZocGlobals.h"
#include "device/protocol/FrameBytes.h"
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZotCustomBaudRate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

using FrameBytes::MakeFrame;

// Checks pred every 2 ms and returns false once timeoutMs passes without it holding.
template <typename Pred> bool WaitUntil(Pred pred, int timeoutMs = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Three terminal-data frames of about 1000 bytes each: 3048 bytes in all.
Bytes ThreeFrames() {
    // Each frame is 1000 body bytes plus 16 of framing, 1016 in all, and its body is filled with
    // its sequence number.
    Bytes stream;
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        const Bytes frame = MakeFrame(511, seq, Bytes(1000, uint8_t(seq)));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

class CommPortTest : public testing::Test {
protected:
    void SetUp() override {
        ZocToviMsg::Initialize();
        ZocToviMsg::GetInput().Clear();
        // Runs on whichever thread dispatches input, hence the lock.
        ZocToviMsg::AddMessageHandler(ZoMsg::Type::VTermData,
                                      [this](const ZoMsg::Head& head, const Bytes& body) {
                                          std::lock_guard<std::mutex> lock(mutex);
                                          seqs.push_back(head.seq);
                                          sizes.push_back(body.size());
                                      });
    }
    void TearDown() override {
        ZocToviMsg::RemoveMessageHandler(ZoMsg::Type::VTermData);
        ZocCommPort::unplugHooks = {};
    }
    // Counts the frames seen so far, under the same lock as the handler.
    size_t Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return seqs.size();
    }

    std::mutex mutex;
    std::vector<uint16_t> seqs;
    std::vector<size_t> sizes;
};

TEST_F(CommPortTest, OpenFailures) {
    ZocCommPort port;
    ZocCaptureResponse r = port.Open("");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.title, "Open Serial Port");
    EXPECT_EQ(r.message, "No port supplied.");
    r = port.Open("/dev/zt-no-such-port");
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, "Failed to open serial port /dev/zt-no-such-port, not exist error");
    EXPECT_FALSE(port.IsOpened());
}

TEST_F(CommPortTest, OpensAtTheTovisRateAndCarriesFrames) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // Factor 3 and a fixed tick count, so the first frame's contents and the tick fields set on
    // open can be checked.
    ZocGlobals::txFrameFactor = 3;
    ZocToviMsg::ticksForTesting = 9000;
    ZocCommPort port;
    LogCapture log;
    const ZocCaptureResponse r = port.Open(pty.slavePath);
    const std::string lines = log.Take();
    ZocToviMsg::ticksForTesting = 0;
    ASSERT_TRUE(r.success) << r.message;
    EXPECT_NE(lines.find("The serial port '" + pty.slavePath + "' is opened"), std::string::npos);
    EXPECT_TRUE(r.title.empty() && r.message.empty());
    EXPECT_EQ(ZotCustomBaudRate::Get(pty.master), 2000000);
    // Open records the current ticks both as the info request time and as the input side's last
    // activity.
    EXPECT_EQ(ZocGlobals::infoRequestTicks.load(), 9000u);
    EXPECT_EQ(ZocToviMsg::GetInput().GetLastActiveTicks(), 9000u);

    // The frame-rate factor goes out first, through the output thread.
    const Bytes factor = pty.ReadMaster(20);
    ASSERT_EQ(factor.size(), 20u);
    // A 20-byte frame: type 50 little-endian at bytes 8 .. 9 and the factor 3 as a 32-bit
    // little-endian value at 12 .. 15.
    EXPECT_EQ(Bytes(factor.begin() + 8, factor.begin() + 10), (Bytes{50, 0}));
    EXPECT_EQ(Bytes(factor.begin() + 12, factor.begin() + 16), (Bytes{3, 0, 0, 0}));

    const Bytes stream = ThreeFrames();
    ASSERT_EQ(::write(pty.master, stream.data(), stream.size()), ssize_t(stream.size()));
    ASSERT_TRUE(WaitUntil([&] { return Received() == 3; }));
    EXPECT_EQ(seqs, (std::vector<uint16_t>{1, 2, 3}));

    LogCapture closing;
    port.Close();
    EXPECT_NE(closing.Take().find("The serial port is closed"), std::string::npos);
    // Restored for the tests that follow.
    ZocGlobals::txFrameFactor = 0;
}

TEST_F(CommPortTest, ReadEventHandsOnAnnouncedBytesAndStopsWhenEmpty) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ZocCommPort port;
    ASSERT_TRUE(port.Open(pty.slavePath).success);
    // Let the bytes gather in the port's ring without a listener, then
    // announce them all at once as the monitor would.
    port.GetSerialPort().disconnectReadEvent();
    const Bytes stream = ThreeFrames();
    ASSERT_EQ(::write(pty.master, stream.data(), stream.size()), ssize_t(stream.size()));
    ASSERT_TRUE(WaitUntil([&] { return port.GetSerialPort().getReadBufferUsedLen() == stream.size(); }));
    // One call announcing all 3048 bytes drains the ring and dispatches all three frames before it
    // returns.
    port.onReadEvent(pty.slavePath.c_str(), unsigned(stream.size()));
    EXPECT_EQ(Received(), 3u);
    EXPECT_EQ(port.GetSerialPort().getReadBufferUsedLen(), 0u);

    // Announced bytes that are no longer there: the loop ends at once.
    port.onReadEvent(pty.slavePath.c_str(), 5000);
    EXPECT_EQ(Received(), 3u);
}

TEST_F(CommPortTest, FailingWriteOnAVanishedDeviceDisconnectsOnce) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    std::atomic<int> disconnects{0};
    std::atomic<bool> exists{true};
    // The hooks replace the device-existence check and the disconnect request, so the test decides
    // when the device is gone and counts the disconnects.
    ZocCommPort::unplugHooks.isCommExist = [&](const std::string&) { return exists.load(); };
    ZocCommPort::unplugHooks.disconnectUnplugged = [&] { ++disconnects; };
    ZocCommPort port;
    ASSERT_TRUE(port.Open(pty.slavePath).success);
    pty.ReadMaster(20); // the frame-rate factor
    pty.CloseMaster();  // the line fails

    // While the device still exists a failed write changes nothing.
    const uint8_t byte = 0;
    EXPECT_LT(port.Write(&byte, 1), 1);
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(port.IsOpened());

    exists = false; // the Tovi is pulled out
    LogCapture log;
    // The push is accepted. Its write then fails on the output thread, the existence hook now
    // returns false, and the port closes and requests a disconnect.
    EXPECT_TRUE(ZocToviMsg::PushPacket(ZoMsg::Type::Ping, ZoMsg::Body::PingType{}));
    ASSERT_TRUE(WaitUntil([&] { return disconnects > 0; }));
    EXPECT_NE(log.Take().find("The connected Tovi was un-plugged, to disconnect..."), std::string::npos);
    // Nothing more is queued or written for it until the session closes it.
    EXPECT_FALSE(port.IsOpened());
    // Once the port is closed, pushes are refused and direct writes fail, and the disconnect hook
    // is not called again.
    EXPECT_FALSE(ZocToviMsg::PushPacket(ZoMsg::Type::Ping, ZoMsg::Body::PingType{}));
    EXPECT_LT(port.Write(&byte, 1), 1);
    EXPECT_EQ(disconnects, 1);
}

} // namespace
