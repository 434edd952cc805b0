/*
 * Advances the line's busy-until time by ten bit times per byte, starting when the line frees or
 * when the bytes began waiting.
 */
#include "sim/ZotSimLinePacer.h"

#include <algorithm>

ZotSimLinePacer::Clock::time_point ZotSimLinePacer::Send(size_t bytes, Clock::time_point now,
                                                         Clock::duration waited) {
    if (!Enabled())
        return now;
    const auto start = std::max(now - waited, mFreeAt);
    mFreeAt = start + std::chrono::nanoseconds(uint64_t(bytes) * 10'000'000'000ull / mBaud);
    return mFreeAt;
}
