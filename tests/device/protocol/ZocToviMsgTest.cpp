/*
 * Drives the global Tovi message channel through an in-memory port and checks inbound dispatch by
 * message type, the output thread's chunked writes, Flush, the retry timing of SendAndWaitFor, and
 * the handling of ToviInfo and ToviState reports. Inbound bytes go straight into the input side
 * through Receive, while outbound frames are read back from the fake port once the output thread
 * has written them. Every test starts from SetUp's cleared queues, reset globals and connected
 * flag. TearDown undoes the port, hooks, tick override and notice sinks, because all of these are
 * process-wide state shared with other test files. Log lines are read through LogCapture and
 * dialogs through the installed notice sink.
 */
#include "device/protocol/ZocToviMsg.h"
#include "FakeCommPort.h"
#include "LogCapture.h"
#include "app/ZocGlobals.h"
#include "app/ZocNotice.h"
#include "app/ZocVersion.h"
#include "device/protocol/FrameBytes.h"
#include "device/protocol/ZoCrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

using FrameBytes::MakeFrame;

// The global channel with an in-memory port; everything it touches is reset
// afterwards. The dialogs it raises are collected as "Title: T Contents: C".
class ChannelTest : public testing::Test {
protected:
    // Clears both queues and the stored ToviInfo and ToviState so that frames and counters from an
    // earlier test cannot leak in; the ToviInfo test also calls it again before each of its cases.
    void SetUp() override {
        ZocToviMsg::SetCommPort(&port);
        ZocToviMsg::GetInput().Clear();
        ZocToviMsg::GetOutput().Clear();
        dialogs.clear();
        // Each dialog becomes one string so tests can search it together with the log lines; the
        // toast sink is left empty.
        ZocNotice::Install({.dialog =
                                [this](const std::string& title, const std::string& text) {
                                    dialogs.push_back("Title: " + title + " Contents: " + text);
                                },
                            .toast = nullptr});
        ZocGlobals::toviInfo.Set({});
        ZocGlobals::toviState.Set({});
        // Marked connected because SendAndWaitFor gives up after one attempt when this is false,
        // as the timing test shows.
        ZocGlobals::toviConnected = true;
    }
    // Puts back what SetUp and the tests change: ticksForTesting returns to 0 and the hooks are
    // cleared, so later suites see neither a fixed clock nor this file's callbacks.
    void TearDown() override {
        ZocToviMsg::SetCommPort(nullptr);
        ZocToviMsg::hooks = {};
        ZocToviMsg::ticksForTesting = 0;
        ZocNotice::Install({});
        ZocGlobals::toviConnected = false;
        ZocGlobals::toviInfoRefused = false;
    }
    // Feeds raw bytes to the input side as the port would, so several frames can arrive in one
    // call and be split apart there.
    static void Receive(const Bytes& bytes) {
        ZocToviMsg::GetInput().OnDataReceived(bytes.data(), bytes.size());
    }

    FakeCommPort port;
    std::vector<std::string> dialogs;
};

TEST_F(ChannelTest, DispatchesByTypeAndToleratesHandlerChanges) {
    // A fixed tick count, so the input side's last-active time can be checked exactly at the end.
    ZocToviMsg::ticksForTesting = 4242;
    EXPECT_TRUE(ZocToviMsg::GetInput().HasMessageHandler(ZoMsg::Type::ToviLog));
    std::vector<uint16_t> seen;
    {
        // The scoped handler is removed when the block ends, which HasMessageHandler confirms
        // after it.
        ZocToviMsg::ScopedMessageHandler scoped(ZoMsg::Type::VTermData,
                                                [&](const ZoMsg::Head& head, const Bytes& body) {
                                                    seen.push_back(head.seq);
                                                    EXPECT_EQ(body, (Bytes{'o', 'k'}));
                                                });
        // A one-shot handler that removes itself while it runs.
        ZocToviMsg::AddMessageHandler(ZoMsg::Type::FwUpdateBegin, [&](const ZoMsg::Head& head, const Bytes&) {
            seen.push_back(head.seq);
            ZocToviMsg::RemoveMessageHandler(ZoMsg::Type::FwUpdateBegin);
        });
        LogCapture log;
        // The frames in order are 511 with seq 1, two 4110 frames with seq 2 and 3, unknown type
        // 999, a ping 200, and 511 again with seq 6, all in one buffer. The first 4110 runs the
        // one-shot handler and the second finds none and is logged, so seen ends as 1, 2, 6.
        Bytes stream = MakeFrame(511, 1, {'o', 'k'});
        for (const Bytes& more :
             {MakeFrame(4110, 2, {1, 0}), MakeFrame(4110, 3, {1, 0}), MakeFrame(999, 4, {}),
              MakeFrame(200, 5, {2, 0}), MakeFrame(511, 6, {'o', 'k'})}) {
            stream.insert(stream.end(), more.begin(), more.end());
        }
        Receive(stream);
        const std::string lines = log.Take();
        EXPECT_NE(lines.find("No handler was set for the message type 4110"), std::string::npos) << lines;
        EXPECT_NE(lines.find("No handler was set for the message type 999"), std::string::npos);
        EXPECT_EQ(lines.find("message type 200"), std::string::npos); // pings are consumed silently
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2, 6}));
    EXPECT_FALSE(ZocToviMsg::GetInput().HasMessageHandler(ZoMsg::Type::VTermData));
    EXPECT_EQ(ZocToviMsg::GetInput().GetLastActiveTicks(), 4242u);
}

TEST_F(ChannelTest, OutputThreadWritesChunksAndDropsWhenClosed) {
    // Fixed clock, so the output side's last-active ticks read 777 after the write.
    ZocToviMsg::ticksForTesting = 777;
    ZocToviMsg::Initialize();
    // A 100-byte body makes a 116-byte frame, as the WaitWritten count shows: 16 bytes of framing.
    const Bytes text(100, 'x');
    ASSERT_TRUE(ZocToviMsg::PushPacketWithBuffer(ZoMsg::Type::PasteText, nullptr, text.size(), text.data()));
    ASSERT_TRUE(port.WaitWritten(116));
    // The sequence number comes from the output side's counter, which the push used.
    EXPECT_EQ(port.Written(), MakeFrame(420, ZocToviMsg::GetOutput().GetSequenceCounter(), text));
    // The output thread writes at most 32 bytes at a time, so 116 bytes go out as 32, 32, 32 and
    // 20.
    for (int size : port.WriteSizes()) {
        EXPECT_LE(size, 32);
    }
    EXPECT_EQ(ZocToviMsg::GetOutput().GetLastActiveTicks(), 777u);

    // A failing write drops the current chunk only; too large a count is refused too.
    LogCapture log;
    // The fake's next two writes report -5 and 99. The first 32-byte chunk of the second frame is
    // dropped and logged with error 5, and the next is logged as more than asked. That leaves 116
    // - 32 bytes of the second frame at the fake, hence the wait count.
    port.Script({-5, 99});
    ASSERT_TRUE(ZocToviMsg::PushPacketWithBuffer(ZoMsg::Type::PasteText, nullptr, text.size(), text.data()));
    ASSERT_TRUE(port.WaitWritten(116 + 116 - 32));
    // Gives the output thread time to write its log lines after the last write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string lines = log.Take();
    EXPECT_NE(lines.find("Failed to send data to Tovi, discard 32 bytes, error 5"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("More data (99) than asked (32) sent to Tovi"), std::string::npos) << lines;
    EXPECT_EQ(port.Written().size(), 116u + 116 - 32); // the fake keeps what it was given

    // With the port closed pushes are refused.
    port.opened = false;
    LogCapture refused;
    // Keyboard is type 400 with an 8-byte body, as the logged line expects; the push is refused
    // while the port is closed.
    EXPECT_FALSE(ZocToviMsg::PushPacket(ZoMsg::Type::Keyboard, ZoMsg::Body::Keyboard{}));
    EXPECT_NE(refused.Take().find("Outbound msg was discarded (type 400, bodySize 8, shutdown 0)"),
              std::string::npos);
}

TEST_F(ChannelTest, FlushWaitsUntilEverythingQueuedIsWritten) {
    ZocToviMsg::Initialize();
    const Bytes text(100, 'x');
    port.writeDelayMs = 2; // 37 chunks: about 75 ms
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(
            ZocToviMsg::PushPacketWithBuffer(ZoMsg::Type::PasteText, nullptr, text.size(), text.data()));
    // Ten 116-byte frames, 1160 bytes in all: Flush(5000) must return only after all of them are
    // written, and Flush(0) with nothing queued returns true at once.
    EXPECT_TRUE(ZocToviMsg::Flush(5000));
    EXPECT_EQ(port.Written().size(), 10u * 116);
    EXPECT_TRUE(ZocToviMsg::Flush(0)) << "nothing queued";

    // The port closes meanwhile: what is left is dropped, the wait ends.
    port.writeDelayMs = 50;
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(
            ZocToviMsg::PushPacketWithBuffer(ZoMsg::Type::PasteText, nullptr, text.size(), text.data()));
    // At 50 ms per write, ten more frames need 37 writes, about 1.85 s. With the port closed, the
    // test expects Flush to return true in under 2 s and fewer than all 20 frames to be written in
    // total.
    port.opened = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ZocToviMsg::Flush(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LT(port.Written().size(), 20u * 116);
    // Reset so the rest of the test writes without delay.
    port.writeDelayMs = 0;
}

TEST_F(ChannelTest, SendAndWaitTiming) {
    // Records each sleep that SendAndWaitFor asks for, so the timing is checked without any real
    // waiting.
    struct Run {
        std::vector<int> sleeps;
        int sends = 0;
    };
    // The send step always succeeds and counts its calls; the injected sleeper stores the duration
    // instead of sleeping.
    auto run = [](Run& r, int retries, int waitMs, const std::function<bool()>& isDone) {
        return ZocToviMsg::SendAndWaitFor(
            "Test", retries, waitMs, true,
            [&] {
                ++r.sends;
                return true;
            },
            isDone, [&](int ms) { r.sleeps.push_back(ms); });
    };

    // No answer at all: five attempts of 81 ms then 30 polls 11 ms apart.
    LogCapture log;
    // With waitMs 100, each attempt sleeps 81 ms and then polls 30 times with 11 ms sleeps. That
    // is 81 + 30 × 11 = 411 ms, the time in the log line, and 31 sleeps per attempt, so 155 in
    // all, with the second attempt's first sleep at entry 31.
    Run silent;
    EXPECT_FALSE(run(silent, 5, 100, [] { return false; }));
    EXPECT_EQ(silent.sends, 5);
    ASSERT_EQ(silent.sleeps.size(), 5u * 31);
    EXPECT_EQ(silent.sleeps[0], 81);
    EXPECT_EQ(silent.sleeps[1], 11);
    EXPECT_EQ(silent.sleeps[31], 81);
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("Test: Timed out, 411 ms, retry 1/5"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Test: Timed out, 411 ms, retry 5/5"), std::string::npos);

    // Answer on the third poll of the second attempt.
    LogCapture answered;
    Run late;
    int polls = 0;
    // isDone turns true on its 33rd call, during the second attempt, so only two sends happen.
    EXPECT_TRUE(run(late, 5, 100, [&] { return ++polls == 33; }));
    EXPECT_EQ(late.sends, 2);
    EXPECT_NE(answered.Take().find("Test: Got response, poll count 3, timespan 114 ms"), std::string::npos);

    // A disconnect ends the wait after the attempt.
    ZocGlobals::toviConnected = false;
    LogCapture aborted;
    Run gone;
    // With waitMs 1000 the sleeps scale to 801 ms and then 101 ms, the same pattern as 81 and 11
    // for a wait of 100.
    EXPECT_FALSE(run(gone, 5, 1000, [] { return false; }));
    EXPECT_EQ(gone.sends, 1);
    EXPECT_EQ(gone.sleeps[0], 801);
    EXPECT_EQ(gone.sleeps[1], 101);
    EXPECT_NE(aborted.Take().find("Test: disconnected, abort"), std::string::npos);
}

// Builds a ToviInfo report as raw bytes: the struct's bytes, then cut to or padded up to size with
// 0xEE, so callers can make reports shorter or longer than the struct.
Bytes InfoBody(uint16_t major, uint16_t minor, size_t size) {
    ZoMsg::Body::ToviInfo info;
    info.messageVersionMajor = major;
    info.messageVersionMinor = minor;
    info.uid = 0x1122334455667788ull;
    std::memset(info.boardName, 'B', sizeof info.boardName); // no terminator: must stay in bounds
    info.firmwareVersionMajor = 1;
    info.firmwareVersionMinor = 30;
    info.sku = 2;
    info.features = 2;
    Bytes body(sizeof info);
    std::memcpy(body.data(), &info, sizeof info);
    body.resize(size, 0xEE);
    return body;
}

TEST_F(ChannelTest, ToviInfoVersionChecks) {
    // Starts the output thread so that the reply to an accepted report reaches the port.
    ZocToviMsg::Initialize();
    // Each case gives a report, whether it is accepted, how many dialogs it raises, and a text
    // expected in the log or a dialog. The application protocol is 1.4: an older minor is accepted
    // with a warning, a newer minor or another major is refused, a report shorter than 131 bytes
    // is refused, and a longer one is accepted with a log line.
    struct Case {
        const char* name;
        Bytes body;
        bool accepted;
        size_t dialogs;
        const char* text;
    } cases[] = {
        {"1.4", InfoBody(1, 4, 131), true, 0, "Tovi info: message version 1.4, uid 0x1122334455667788"},
        {"1.3", InfoBody(1, 3, 131), true, 1,
         "Title: Tovi Warning Contents: The Tovi firmware is out-of-date"},
        {"longer", InfoBody(1, 4, 140), true, 0,
         "ToviInfo has more info from device, please update Tovi app"},
        {"1.5", InfoBody(1, 5, 131), false, 1,
         "The application is out-of-date, please update it. \nThe application protocol is v1.4. The firmware "
         "protocol is v1.5."},
        {"2.0", InfoBody(2, 0, 131), false, 1,
         "not compatible. Please upgrade the application.\nThe application protocol is v1.4. The firmware "
         "protocol "
         "is v2.0."},
        {"short", Bytes{1, 0, 4}, false, 1, "( sizeof(msg)=3 sizeof(clientmsg)=131"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp resets the queues, dialogs and globals between cases; port.Reset clears what the
        // fake has recorded.
        SetUp();
        port.Reset();
        int disconnects = 0;
        ZocToviMsg::hooks.requestDisconnect = [&] { ++disconnects; };
        LogCapture log;
        Receive(MakeFrame(100, 1, c.body));
        std::string lines = log.Take();
        for (const std::string& dialog : dialogs)
            lines += dialog + "\n";
        EXPECT_NE(lines.find(c.text), std::string::npos) << lines;
        EXPECT_EQ(dialogs.size(), c.dialogs);
        EXPECT_EQ(disconnects, c.accepted ? 0 : 1);
        EXPECT_EQ(ZocGlobals::toviInfoRefused.load(), !c.accepted);
        const ZoMsg::Body::ToviInfo stored = ZocGlobals::toviInfo.Get();
        if (c.accepted) {
            // The stored info equals the report's first 131 bytes; the extra 0xEE bytes of the
            // longer case are not kept.
            EXPECT_EQ(std::memcmp(&stored, c.body.data(), 131), 0);
            EXPECT_STREQ(ZocVersion::FirmwareVersion.Get().GetText(), "1.30");
            // An accepted report is answered with a 200 frame carrying {2, 0}: 16 bytes of framing
            // plus a 2-byte body gives 18.
            ASSERT_TRUE(port.WaitWritten(18));
            EXPECT_EQ(port.Written(), MakeFrame(200, ZocToviMsg::GetOutput().GetSequenceCounter(), {2, 0}));
        } else {
            EXPECT_EQ(uint64_t{stored.uid}, 0u); // packed field: compared by value
            EXPECT_NE(lines.find("Invalid Tovi-Info:"), std::string::npos);
            // A refused report queues nothing and writes nothing.
            EXPECT_EQ(ZocToviMsg::GetOutput().GetUsed(), 0u);
            EXPECT_TRUE(port.Written().empty());
        }
    }

    // A short report keeps the bytes it does not cover.
    SetUp();
    // firmwareVersionMinor lies past the 12 bytes of the second report, so it still reads 30 from
    // the first one.
    Receive(MakeFrame(100, 1, InfoBody(1, 4, 131)));
    Receive(MakeFrame(100, 2, InfoBody(1, 4, 12)));
    EXPECT_EQ(int{ZocGlobals::toviInfo.Get().firmwareVersionMinor}, 30);
}

TEST_F(ChannelTest, ToviStateStoresEveryChangeAndThrottlesTemperatureLog) {
    // Counts hook calls. The one unchanged report does not call the hook, so seven sends give 6.
    int changes = 0;
    ZocToviMsg::hooks.toviStateChanged = [&] { ++changes; };
    uint64_t now = 1000000;
    // Each call moves the fixed clock on by advanceMs and sends a ToviState with states word 2 and
    // the given pin byte and temperature. It returns whether a ToviState line was logged.
    auto send = [&](uint8_t pins, uint8_t temperature, uint64_t advanceMs) {
        now += advanceMs;
        ZocToviMsg::ticksForTesting = now;
        LogCapture log;
        Receive(MakeFrame(101, 1, {2, 0, 0, 0, 0, 0, 0, 0, pins, temperature}));
        EXPECT_EQ(ZocGlobals::toviState.Get().temperature, temperature);
        return log.Take().find("ToviState:") != std::string::npos;
    };
    // pins: GPIO 3 valid and high, GPIO 1 valid and low, others not inputs.
    EXPECT_TRUE(send(0xC8, 40, 0));
    EXPECT_FALSE(send(0xC8, 40, 10));   // unchanged: not even stored again
    EXPECT_FALSE(send(0xC8, 41, 10));   // one degree, too soon
    EXPECT_FALSE(send(0xC8, 40, 10));   // back to the logged state
    // The clock is now 60031 ms past the last logged line, which is over 60000, so a one-degree
    // change is logged again.
    EXPECT_TRUE(send(0xC8, 41, 60001)); // one degree, a minute after the last line
    EXPECT_TRUE(send(0xC8, 43, 10));    // two degrees: always
    EXPECT_TRUE(send(0xCC, 43, 10));    // a pin change: always
    EXPECT_EQ(changes, 6);

    // Four characters plus a terminator. Each pin takes two bits, a valid bit above a level bit,
    // and the string lists pin 3 first. 0xC8 is 11 00 10 00: pin 3 high, pin 2 unset, pin 1 low,
    // pin 0 unset, giving H-L-.
    char levels[5];
    ZocToviMsg::GetPinLevelsString(0xC8, levels);
    EXPECT_STREQ(levels, "H-L-");
    ZocToviMsg::GetPinLevelsString(0x8C, levels);
    EXPECT_STREQ(levels, "L-H-");
}

TEST_F(ChannelTest, ToviStateLogLine) {
    ZocToviMsg::ticksForTesting = 5000000;
    LogCapture log;
    // The states are the first four body bytes read little-endian and printed as 00000002; the pin
    // byte is also printed in binary.
    Receive(MakeFrame(101, 1, {0x02, 0, 0, 0, 1, 0, 0, 0, 0xC8, 37}));
    EXPECT_NE(log.Take().find("ToviState: states 00000002, temperature 37C, GPIO H-L- (11001000)"),
              std::string::npos);
}

} // namespace
