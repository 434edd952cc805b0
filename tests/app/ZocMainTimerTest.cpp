/*
 * Tests the timer tick that supervises the Tovi link, running the real message channel over an
 * in-memory port with a clock the test moves. Each test sets globals and settings, calls
 * ZocMainTimer::OnTimerEvent, and checks the interval it returns, the messages the output thread
 * wrote, and any change to the shared globals. Across ticks the tick covers info requests and
 * their timeouts, transmit-factor retuning, port reopening, keep-alive pings and mouse jiggle.
 * SetUp pins the clock and clears both rings; TearDown stops the channel before the port is
 * detached and restores the settings singleton.
 */
#include "app/ZocMainTimer.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/protocol/FakeCommPort.h"
#include "device/protocol/FrameBytes.h"
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDevice.h"
#include "input/ZocHidCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;

// Every test frame goes through the same builder, so what the channel sends and what it receives
// share one wire format.
Bytes Frame(uint16_t type, const Bytes& body) {
    return FrameBytes::MakeFrame(type, 0, body);
}

// Each reopen is counted and always fails, so a test sees how often the tick chose to reopen
// without the link ever changing.
class CountingPort : public FakeCommPort {
public:
    ZocCaptureResponse ReOpen() override {
        ++reopens;
        return ZocCaptureResponse::Fail("Open", "gone");
    }
    std::atomic<int> reopens{0};
};

// The supervision tick against the real channel with an in-memory port and
// a pinned clock.
class MainTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZocToviMsg::SetCommPort(&port);
        ZocToviMsg::Initialize();
        ZocToviMsg::GetInput().Clear();
        ZocToviMsg::GetOutput().Clear();
        // The clock starts far from zero, so values like now - 1500 and now - 5000 never
        // underflow.
        now = 100000;
        ZocToviMsg::ticksForTesting = now;
        ZocGlobals::toviConnected = true;
        ZocGlobals::toviInfo.Set({});
        // The info wait starts at the pinned clock, so a timeout needs an explicit Advance.
        ZocGlobals::infoRequestTicks = now;
        ZocGlobals::txFrameFactor = 0;
        ZocGlobals::longInfoWait = false;
        ZocGlobals::mouseJiggleOn = false;
        // The singleton is copied here because tests change its fields; TearDown writes the copy
        // back so no test sees another's settings.
        saved = ZocSettings::Instance();
        ZocMainTimer::ResetJiggle();
    }
    void TearDown() override {
        // The output thread is stopped and joined before the port pointer is cleared, because
        // `port` is a member that is destroyed after TearDown.
        ZocToviMsg::Shutdown();
        ZocToviMsg::WaitShutdown();
        ZocToviMsg::SetCommPort(nullptr);
        ZocToviMsg::ticksForTesting = 0;
        ZocGlobals::toviConnected = false;
        ZocGlobals::toviInfo.Set({});
        ZocGlobals::mouseJiggleOn = false;
        ZocSettings::Instance() = saved;
    }
    void Advance(uint64_t ms) {
        now += ms;
        ZocToviMsg::ticksForTesting = now;
    }
    // Messages the channel wrote, after its output thread drained the ring.
    std::vector<std::pair<uint16_t, Bytes>> Sent() {
        // Polls for at most 200 × 5 ms = 1 s until the ring is empty; the extra 20 ms lets the
        // last write land on the port.
        for (int i = 0; i < 200 && ZocToviMsg::GetOutput().GetUsed() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ZoMsgInBuffer parser;
        Bytes written = port.Written();
        parser.Push(written.data(), written.size());
        std::vector<std::pair<uint16_t, Bytes>> messages;
        ZoMsg::Head head;
        Bytes body;
        while (parser.PopMessage(head, body))
            messages.emplace_back(head.type, body);
        // Clearing the port makes each call return only what was written since the previous call.
        port.Reset();
        return messages;
    }
    CountingPort port;
    uint64_t now = 0;
    ZocSettings saved;
};
} // namespace

TEST_F(MainTimerTest, IdleWithoutTovi) {
    ZocGlobals::toviConnected = false;
    // With no Tovi the tick asks to be called again in 200 ms and writes nothing.
    EXPECT_EQ(ZocMainTimer::OnTimerEvent(), 200u);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MainTimerTest, RequestsInfoAndWarnsAtEachTimeoutWithoutReconnect) {
    ZocSettings::Instance().general.commPort.reconnectIfToviInfoTimeout = false;
    int timeouts = 0;
    // Ticks at 0, 200, …, 4800 ms; every tick sends one info ping, and a timeout is seen only when
    // the tick moves infoRequestTicks forward.
    for (int tick = 0; tick < 25; ++tick) { // 5 s of ticks
        uint64_t before = ZocGlobals::infoRequestTicks;
        EXPECT_EQ(ZocMainTimer::OnTimerEvent(), 200u);
        if (ZocGlobals::infoRequestTicks != before)
            ++timeouts;
        Advance(200);
    }
    // Two timeouts in 5 s hold only if each timeout restarts the wait from that tick rather than
    // from the first request.
    EXPECT_EQ(timeouts, 2) << "the wait restarts at each timeout";
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 25u);
    for (auto& [type, body] : sent) {
        EXPECT_EQ(type, ZoMsg::ToU16(ZoMsg::Type::Ping));
        EXPECT_EQ(body, (Bytes{1, 0})) << "kind 1 asks for the information report";
    }
    EXPECT_EQ(port.reopens, 0);
}

TEST_F(MainTimerTest, LongWaitAfterFirmwareUpdateOnlyOnce) {
    ZocSettings::Instance().general.commPort.reconnectIfToviInfoTimeout = false;
    ZocGlobals::longInfoWait = true;
    Advance(5000);
    ZocMainTimer::OnTimerEvent();
    // After 5 s the long wait has not expired; after 10 001 s in total it has, and the flag is
    // cleared so that only one wait is long.
    EXPECT_EQ(ZocGlobals::infoRequestTicks, now - 5000) << "no timeout before 10 s";
    Advance(5001);
    ZocMainTimer::OnTimerEvent();
    EXPECT_EQ(ZocGlobals::infoRequestTicks, now);
    EXPECT_FALSE(ZocGlobals::longInfoWait);
}

TEST_F(MainTimerTest, PartialFramingRaisesTheTransmitFactorUpToItsLimit) {
    ZocSettings::Instance().general.commPort.reconnectIfToviInfoTimeout = true;
    ZocSettings::Instance().device.comm.toviTxFrameRateLastKnownGoodFactor = 0;
    // Three whole messages and two frames that start but break: m = 3, p = 5.
    Bytes damaged = Frame(101, {1, 2, 3});
    // A broken CRC still leaves a preamble for the parser to find but yields no message, so 3
    // whole frames and 2 damaged ones give 3 popped messages and 5 preambles.
    damaged[14] ^= 0xFF; // body byte: bad CRC
    for (const Bytes& bytes : {Frame(999, {}), damaged, Frame(999, {}), damaged, Frame(999, {})})
        ZocToviMsg::GetInput().OnDataReceived(bytes.data(), bytes.size());
    ASSERT_EQ(ZocToviMsg::GetInput().GetMessagesPopped(), 3u);
    ASSERT_EQ(ZocToviMsg::GetInput().GetPreamblesFound(), 5u);
    std::vector<uint32_t> factors;
    for (int timeout = 0; timeout < 5; ++timeout) {
        Advance(2001);
        ZocMainTimer::OnTimerEvent();
        factors.push_back(ZocGlobals::txFrameFactor);
    }
    // The factor starts at 500 from zero and rises by 250 at each timeout; above 1000 no retune is
    // chosen, so it stays at 1250.
    EXPECT_EQ(factors, (std::vector<uint32_t>{500, 750, 1000, 1250, 1250}));
    int factorMessages = 0;
    for (auto& [type, body] : Sent())
        if (type == ZoMsg::ToU16(ZoMsg::Type::TxFrameRateFactor))
            ++factorMessages;
    // Only the four timeouts that changed the factor send it; the fifth sends nothing and still
    // does not reopen the port.
    EXPECT_EQ(factorMessages, 4);
    EXPECT_EQ(port.reopens, 0);

    // The remembered good factor is taken first when the factor is 0.
    ZocGlobals::txFrameFactor = 0;
    // With the current factor reset to 0, the next timeout takes the remembered 750 instead of
    // 500.
    ZocSettings::Instance().device.comm.toviTxFrameRateLastKnownGoodFactor = 750;
    Advance(2001);
    ZocMainTimer::OnTimerEvent();
    EXPECT_EQ(ZocGlobals::txFrameFactor, 750u);
}

TEST(MainTimerRetune, FactorFromCurrentAndLastKnownGood) {
    using R = ZocMainTimer::Retune;
    struct Case {
        uint32_t current, lastGood;
        bool retuned;
        uint32_t factor;
        R how;
    };
    // Rules traced in the rows: current 0 takes lastGood, or 500 if lastGood is 0; a current value
    // up to 1000 rises by 250 whatever lastGood is; above 1000 there is no retune, even at
    // UINT32_MAX.
    const Case cases[] = {
        {0, 0, true, 500, R::Initial},
        {0, 750, true, 750, R::LastKnownGood},
        {500, 0, true, 750, R::Increased},
        {500, 2000, true, 750, R::Increased},
        {1000, 0, true, 1250, R::Increased},
        {1001, 0, false, 0, R::Initial},
        {1250, 750, false, 0, R::Initial},
        {UINT32_MAX, 0, false, 0, R::Initial},
        {0, UINT32_MAX, true, UINT32_MAX, R::LastKnownGood},
    };
    for (const Case& c : cases) {
        const auto choice = ZocMainTimer::RetuneTxFrameFactor(c.current, c.lastGood);
        ASSERT_EQ(choice.has_value(), c.retuned) << c.current << " " << c.lastGood;
        if (choice) {
            EXPECT_EQ(choice->factor, c.factor) << c.current << " " << c.lastGood;
            EXPECT_EQ(choice->how, c.how) << c.current << " " << c.lastGood;
        }
    }
}

TEST_F(MainTimerTest, SilentToviReopensThePortOnlyWhileASessionIsUp) {
    ZocSettings::Instance().general.commPort.reconnectIfToviInfoTimeout = true;
    ZocToviDeviceInfo::ToviInfo tovi;
    tovi.id = "1A2B3C4D17";
    ZocToviDevice::SetConnectedForTesting(tovi);
    // With a connected session and no framing damage, a timeout reopens the port and leaves the
    // factor at 0.
    Advance(2001);
    ZocMainTimer::OnTimerEvent();
    EXPECT_EQ(port.reopens, 1);
    EXPECT_EQ(ZocGlobals::txFrameFactor, 0u);

    // A refused information report: the session is being ended, the
    // missing report is no silence (no reopen, no more requests).
    ZocGlobals::toviInfoRefused = true;
    // Clears the pings already written so the empty check below sees only this tick.
    Sent();
    Advance(2001);
    ZocMainTimer::OnTimerEvent();
    ZocGlobals::toviInfoRefused = false;
    EXPECT_EQ(port.reopens, 1);
    EXPECT_TRUE(Sent().empty());

    // A disconnect got in first: the port stays closed.
    ZocToviDevice::SetConnectedForTesting({});
    Advance(2001);
    ZocMainTimer::OnTimerEvent();
    EXPECT_EQ(port.reopens, 1);
}

TEST_F(MainTimerTest, KeepAlivePingsOnlyWhenQuietAndRemembersTheFactor) {
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.uid = 42; });
    ZocGlobals::txFrameFactor = 500;
    ZocToviMsg::GetOutput().SetLastActiveTicks(now - 500);
    // Traffic 500 ms ago is recent enough: the tick returns 1000 ms, sends no ping, and stores the
    // current factor 500 as the last known good one.
    EXPECT_EQ(ZocMainTimer::OnTimerEvent(), 1000u);
    EXPECT_TRUE(Sent().empty()) << "traffic within the last second suppresses the ping";
    EXPECT_EQ(ZocSettings::Instance().device.comm.toviTxFrameRateLastKnownGoodFactor, 500u);
    ZocToviMsg::GetOutput().SetLastActiveTicks(now - 1500);
    ZocMainTimer::OnTimerEvent();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Kind 2 marks a keep-alive ping, unlike the kind 1 info request.
    EXPECT_EQ(sent[0].second, (Bytes{2, 0}));
}

TEST_F(MainTimerTest, RandomJiggleReturnsThePointer) {
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.uid = 42; });
    // Pings are held back so that every message written is a jiggle move.
    ZocGlobals::doNotPing = true;
    ZocGlobals::mouseJiggleOn = true;
    ZocSettings::Instance().general.mouseJiggle.mode = 1;
    ZocSettings::Instance().general.mouseJiggle.step = 5;
    for (int tick = 0; tick < 40; ++tick)
        ZocMainTimer::OnTimerEvent();
    ZocGlobals::doNotPing = false;
    int x = 0, y = 0, moves = 0;
    for (auto& [type, body] : Sent()) {
        ASSERT_EQ(type, ZoMsg::ToU16(ZoMsg::Type::Mouse));
        // The bytes after the button byte are signed deltas; each stays within twice the step of
        // 5, and 40 moves add up to zero on both axes.
        int dx = int8_t(body[1]), dy = int8_t(body[2]);
        EXPECT_LE(std::abs(dx), 10);
        EXPECT_LE(std::abs(dy), 10);
        x += dx;
        y += dy;
        ++moves;
    }
    EXPECT_EQ(moves, 40);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(MainTimerTest, JiggleDuringADragKeepsTheButtonHeld) {
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) { info.uid = 42; });
    ZocGlobals::doNotPing = true;
    ZocGlobals::mouseJiggleOn = true;
    ZocSettings::Instance().general.mouseJiggle.mode = 0;
    // The capture's own mouse output is dropped, so only jiggle moves reach the port.
    ZocHidCapture::GetIo().sendMouse = [](const ZoMsg::Body::Mouse&) {};
    ZocGlobals::hidCaptureActive = true;
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    // The left button press, made while capture is active, is what each later jiggle move must
    // carry.
    ZocHidCapture::HandleEvent(press);
    for (int tick = 0; tick < 4; ++tick)
        ZocMainTimer::OnTimerEvent();
    ZocGlobals::doNotPing = false;
    ZocHidCapture::Reset();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    for (auto& [type, body] : sent) {
        EXPECT_EQ(type, ZoMsg::ToU16(ZoMsg::Type::Mouse));
        // Every jiggle sent during the drag keeps the left button down, so the held button is not
        // released by a move.
        EXPECT_EQ(body[0], ZoMsg::Body::Mouse::kLeft);
    }
}
