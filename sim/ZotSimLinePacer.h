#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

// One direction of a serial line of a given speed: each byte takes 10 bit
// times (start, eight data bits, stop), so N baud carry N/10 bytes a second.
// Bytes handed over while the line is busy queue behind the ones before.
class ZotSimLinePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit ZotSimLinePacer(uint32_t baud = 0) : mBaud(baud) {}
    bool Enabled() const { return mBaud != 0; }
    // Puts `bytes` on the line at `now`; returns when the last of them is
    // through. `waited`: how long they may already have been on their way
    // (bytes found waiting by a reader that woke late), at most since the
    // line was last busy.
    Clock::time_point Send(size_t bytes, Clock::time_point now,
                           Clock::duration waited = Clock::duration::zero());
    // True when bytes may be handed over at `now`: the line's queue holds less
    // than `backlog` (a serial bridge's FIFO keeps the line busy between writes).
    bool IsFree(Clock::time_point now, Clock::duration backlog = Clock::duration::zero()) const {
        return !Enabled() || now + backlog >= mFreeAt;
    }
    Clock::time_point FreeAt() const { return mFreeAt; }

private:
    uint32_t mBaud;
    Clock::time_point mFreeAt{};
};
