/*
 * Checks the rasteriser's thread count, twice the processors capped at 16 with 0 kept as 0, and
 * that Prepare keeps an LP_NUM_THREADS already set and otherwise sets one of at least 2.
 */
#include "platform/linux/ZomSoftwareRasteriser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(ZomSoftwareRasteriser, TwiceTheProcessorsWithinTheDriversLimit) {
    const struct {
        unsigned processors;
        int threads;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {8, 16}, {9, 16}, {64, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(ZomSoftwareRasteriser::ThreadCount(c.processors), c.threads) << c.processors;
}

TEST(ZomSoftwareRasteriser, TheUsersOwnSettingStands) {
    const char* saved = std::getenv("LP_NUM_THREADS");
    const std::string before = saved ? saved : "";
    setenv("LP_NUM_THREADS", "1", 1);
    ZomSoftwareRasteriser::Prepare();
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "1");
    unsetenv("LP_NUM_THREADS");
    ZomSoftwareRasteriser::Prepare();
    ASSERT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
    EXPECT_GE(std::atoi(std::getenv("LP_NUM_THREADS")), 2);
    // The caller's value is put back, or the variable removed, so other tests see the environment
    // unchanged.
    if (saved)
        setenv("LP_NUM_THREADS", before.c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}
