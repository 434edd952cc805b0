/*
 * Each main-loop iteration calls Due with that iteration's state, then Built when it builds a
 * frame, and WaitMs for how long to sleep. NextAt picks the gap after the last frame. Period gives
 * integer milliseconds, e.g. 60 per second gives 16 ms and a rate of 0 gives 33 ms.
 */
#include "app/ZocRepaintPacer.h"

uint64_t ZocRepaintPacer::Period(bool toviConnected, int refreshRate) {
    int rate = toviConnected ? refreshRate : kDisconnectedRefreshRate;
    if (rate <= 0) // a damaged setting must not stop painting
        rate = kDisconnectedRefreshRate;
    return uint64_t(1000 / rate);
}

bool ZocRepaintPacer::Due(uint64_t now, const State& state) {
    mPeriodMs = Period(state.toviConnected, state.refreshRate);
    mConnected = state.toviConnected;
    if (state.changed)
        mSettle = kSettleFrames;
    mVideoNow = state.videoFrame;
    // The first frame is always due, before any frame time exists.
    return !mBuiltAny || state.videoFrame || now >= NextAt();
}

void ZocRepaintPacer::Built(uint64_t now, bool animating) {
    mBuiltAny = true;
    mLastMs = now;
    mLastForVideo = mVideoNow;
    // Cleared so that a Built call without a new video frame is not counted as one.
    mVideoNow = false;
    mAnimating = animating;
    if (mSettle > 0)
        --mSettle;
}

uint64_t ZocRepaintPacer::WaitMs(uint64_t now) const {
    if (!mBuiltAny)
        return 0;
    const uint64_t next = NextAt();
    return next > now ? next - now : 0;
}

uint64_t ZocRepaintPacer::NextAt() const {
    if (mSettle > 0 || mAnimating)
        return mLastMs + mPeriodMs;
    if (!mConnected)
        return mLastMs + kIdleCheckMs;
    // E.g. with a 16 ms period, a check frame comes 48 ms after a video frame and 16 ms after any
    // other.
    return mLastMs + (mLastForVideo ? 3 * mPeriodMs : mPeriodMs);
}
