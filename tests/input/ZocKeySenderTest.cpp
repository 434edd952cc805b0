#include "input/ZocKeySender.h"

#include "app/AppTestLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {
// A send ring that takes `room` items, then is full until the test drains it.
class KeySenderTest : public ::testing::Test {
public:
    void SetUp() override {
        ZocKeySender::GetIo().push = [this](const ZocKeySender::Item& item) {
            std::lock_guard<std::mutex> lock(mutex);
            if (refuse)
                return ZocKeySender::PushResult::Refused;
            if (fullFor > 0) {
                --fullFor;
                ++fullAnswers;
                return ZocKeySender::PushResult::Full;
            }
            wire.push_back(item);
            return ZocKeySender::PushResult::Sent;
        };
        ZocKeySender::GetIo().sleep = [](int) {};
    }
    void TearDown() override { ZocKeySender::ResetIo(); }

    static std::vector<ZoMsg::Body::Keyboard> Burst(size_t presses) {
        std::vector<ZoMsg::Body::Keyboard> reports;
        for (size_t i = 0; i < presses; ++i) {
            ZoMsg::Body::Keyboard press;
            press.keys[0] = uint8_t(0x04 + i % 26);
            reports.push_back(press);
            reports.push_back(ZoMsg::Body::Keyboard{});
        }
        return reports;
    }

    std::mutex mutex;
    std::vector<ZocKeySender::Item> wire;
    int fullFor = 0, fullAnswers = 0;
    bool refuse = false;
};
} // namespace

TEST_F(KeySenderTest, AFullRingDelaysButLosesNothing) {
    fullFor = 500; // the ring is full for a while in the middle of the burst
    const auto burst = Burst(1000);
    ZocKeySender::SendReports(burst, 'T');
    ZocKeySender::SendMessage(ZoMsg::Type::PasteText, "xyz");
    ZocKeySender::WaitIdle();
    ASSERT_EQ(wire.size(), burst.size() + 1);
    for (size_t i = 0; i < burst.size(); ++i)
        ASSERT_EQ(std::memcmp(&wire[i].report, &burst[i], sizeof burst[i]), 0) << i;
    EXPECT_EQ(wire.back().type, ZoMsg::Type::PasteText);
    EXPECT_EQ(wire.back().bytes, "xyz");
    EXPECT_EQ(fullAnswers, 500);
    EXPECT_EQ(ZocKeySender::GetPending(), 0u);
}

TEST_F(KeySenderTest, AStalledRingDropsTheRestButStillReleasesTheKeys) {
    AppTestLog log;
    fullFor = ZocKeySender::kStallMs + 1; // the first press never gets room in time
    ZocKeySender::SendReports(Burst(3), 'M');
    ZocKeySender::WaitIdle();
    ASSERT_EQ(wire.size(), 1u); // only the release
    EXPECT_EQ(wire[0].report.keys[0], 0);
    EXPECT_TRUE(log.Contains("Typing stopped, 6 keyboard messages not sent"));
}

TEST_F(KeySenderTest, LinkDownDropsTheQueue) {
    refuse = true;
    ZocKeySender::SendReports(Burst(5), 'T');
    ZocKeySender::WaitIdle();
    EXPECT_TRUE(wire.empty());
    refuse = false;
    ZocKeySender::SendReports(Burst(1), 'T'); // the next paste goes out again
    ZocKeySender::WaitIdle();
    EXPECT_EQ(wire.size(), 2u);
}

// One path for every report: with nothing queued a report goes out at once on
// the caller's thread; while a paste is queued, reports line up behind it.
TEST_F(KeySenderTest, ReportsGoOutAtOnceOrBehindWhatIsQueued) {
    ZoMsg::Body::Keyboard typed;
    typed.keys[0] = 0x1D;
    ZocKeySender::SendKeyboard(typed, 'K');
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(wire.size(), 1u); // no wait for the worker
    }

    fullFor = 200; // the paste waits for room a while
    const auto burst = Burst(100);
    ZocKeySender::SendReports(burst, 'T');
    ZocKeySender::SendKeyboard(typed, 'K');
    ZocKeySender::SendKeyboard(ZoMsg::Body::Keyboard{}, 'K');
    ZoMsg::Body::Mouse click;
    click.buttons = 1;
    ZocKeySender::SendMouse(click);
    ZocKeySender::WaitIdle();
    ASSERT_EQ(wire.size(), 1 + burst.size() + 3);
    for (size_t i = 0; i < burst.size(); ++i)
        ASSERT_EQ(std::memcmp(&wire[1 + i].report, &burst[i], sizeof burst[i]), 0) << i;
    EXPECT_EQ(wire[1 + burst.size()].report.keys[0], 0x1D);
    EXPECT_EQ(wire[2 + burst.size()].report.keys[0], 0);
    EXPECT_EQ(wire.back().type, ZoMsg::Type::Mouse);
    EXPECT_EQ(wire.back().mouse.buttons, 1);
}
