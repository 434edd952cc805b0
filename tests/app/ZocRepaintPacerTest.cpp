// When the main loop builds GUI frames: only when something can have
// changed, never more often than the refresh rate, at once for video.
#include "app/ZocRepaintPacer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Runs the pacer over the milliseconds [from, to), asking it every
// millisecond as a busy loop would; `at` gives the state of a millisecond,
// `animating` whether the frame built then changes by itself. The times of
// the frames built.
std::vector<uint64_t> Simulate(
    ZocRepaintPacer& pacer, uint64_t from, uint64_t to,
    const std::function<ZocRepaintPacer::State(uint64_t)>& at,
    const std::function<bool(uint64_t)>& animating = [](uint64_t) { return false; }) {
    std::vector<uint64_t> built;
    for (uint64_t now = from; now < to; ++now) {
        if (pacer.Due(now, at(now))) {
            built.push_back(now);
            pacer.Built(now, animating(now));
        }
    }
    return built;
}

ZocRepaintPacer::State Quiet(uint64_t) {
    return {};
}

TEST(RepaintPacer, PeriodFollowsTheRefreshRateWhileConnected) {
    struct Case {
        bool connected;
        int rate;
        uint64_t period;
    } cases[] = {
        {true, 60, 16},                 // 1000 / 60
        {false, 60, 33},                // 30 per second while disconnected
        {true, 30, 33},  {true, 0, 33}, // a damaged rate does not divide by zero
        {true, -5, 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZocRepaintPacer::Period(c.connected, c.rate), c.period) << c.connected << " " << c.rate;
}

TEST(RepaintPacer, UnchangedAndDisconnectedOnlyCheckFrames) {
    ZocRepaintPacer pacer;
    const std::vector<uint64_t> built = Simulate(pacer, 1000, 11000, Quiet);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.front(), 1000u); // the first frame at once
    EXPECT_EQ(built.size(), size_t(10000 / ZocRepaintPacer::kIdleCheckMs));
    for (size_t i = 1; i < built.size(); ++i)
        EXPECT_EQ(built[i] - built[i - 1], ZocRepaintPacer::kIdleCheckMs);
    // The loop may sleep until the next check.
    EXPECT_EQ(pacer.WaitMs(built.back() + 100), ZocRepaintPacer::kIdleCheckMs - 100);
}

TEST(RepaintPacer, AChangeRepaintsAtOnceAndSettlesAtTheRefreshRate) {
    ZocRepaintPacer pacer;
    Simulate(pacer, 0, 1, Quiet);
    // One event at 200 ms: built then, and again a period later until settled.
    const std::vector<uint64_t> built = Simulate(pacer, 1, 499, [](uint64_t now) {
        ZocRepaintPacer::State s;
        s.changed = now == 200;
        return s;
    });
    ASSERT_EQ(built.size(), size_t(ZocRepaintPacer::kSettleFrames));
    EXPECT_EQ(built[0], 200u);
    EXPECT_EQ(built[1], 233u);
    EXPECT_EQ(pacer.WaitMs(built.back()), ZocRepaintPacer::kIdleCheckMs) << "settled: back to checking";
}

TEST(RepaintPacer, ChangesEveryMillisecondStillRepaintAtMostAtTheRefreshRate) {
    const struct {
        bool connected;
        int rate;
        size_t most; // frames in one second
    } cases[] = {{false, 60, 31}, {true, 60, 63}, {true, 30, 31}};
    for (const auto& c : cases) {
        ZocRepaintPacer pacer;
        const std::vector<uint64_t> built = Simulate(pacer, 0, 1000, [&](uint64_t) {
            ZocRepaintPacer::State s;
            s.changed = true;
            s.toviConnected = c.connected;
            s.refreshRate = c.rate;
            return s;
        });
        EXPECT_LE(built.size(), c.most) << c.connected << " " << c.rate;
        EXPECT_GE(built.size(), c.most - 2) << c.connected << " " << c.rate;
    }
}

TEST(RepaintPacer, AnAnimatingFrameAsksForTheNextOneAPeriodLater) {
    ZocRepaintPacer pacer;
    // A toast shown from 0 to 300 ms: frames a period apart while it lasts.
    const std::vector<uint64_t> built =
        Simulate(pacer, 0, 1000, Quiet, [](uint64_t now) { return now < 300; });
    ASSERT_GE(built.size(), 10u);
    EXPECT_EQ(built[1] - built[0], 33u);
    EXPECT_EQ(built[9], 297u);
    EXPECT_EQ(built[10], 330u); // the last animating frame's successor
    EXPECT_EQ(built.size(), 12u) << "then one check frame 500 ms on";
}

TEST(RepaintPacer, VideoFramesRepaintAtOncePushingTheTimedRepaintOut) {
    ZocRepaintPacer pacer;
    auto connected = [](bool frameAt100) {
        return [frameAt100](uint64_t now) {
            ZocRepaintPacer::State s;
            s.toviConnected = true;
            s.refreshRate = 60;
            s.videoFrame = frameAt100 && (now == 100 || now == 105);
            return s;
        };
    };
    // Connected and nothing new: a check frame every period (16 ms).
    std::vector<uint64_t> built = Simulate(pacer, 0, 100, connected(false));
    ASSERT_GE(built.size(), 2u);
    EXPECT_EQ(built[1] - built[0], 16u);
    // Video frames are built the moment they come, even inside the period;
    // the next check waits three periods.
    const uint64_t lastCheck = built.back();
    built = Simulate(pacer, 100, 200, connected(true));
    ASSERT_GE(built.size(), 3u);
    EXPECT_EQ(built[0], 100u) << "last check at " << lastCheck;
    EXPECT_EQ(built[1], 105u);
    EXPECT_EQ(built[2], 105u + 48u);
}

} // namespace
