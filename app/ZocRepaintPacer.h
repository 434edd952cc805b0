#pragma once
#include <cstdint>

// When the main loop builds a GUI frame. A frame is built when something can
// have changed what the window shows, never more often than the refresh rate
// allows (30 per second while no Tovi is connected):
//  - a new video frame: at once;
//  - an event, a report of a change from another thread, a status change:
//    that frame and the next few (the GUI settles over frames: hover states,
//    popups that open, windows that fit their contents);
//  - a frame that changes by itself (a toast fading, a popup, a caret, a
//    held mouse button): the next frame one period later;
//  - otherwise a check frame, one period apart while connected (three after
//    a video frame: a stream repaints by itself) and kIdleCheckMs apart
//    while disconnected. Whether a built frame is also presented is the
//    loop's decision (an unchanged one need not be).
// Main thread only; times are milliseconds of one steady clock.
class ZocRepaintPacer {
public:
    static constexpr int kSettleFrames = 3;
    static constexpr uint64_t kIdleCheckMs = 500;
    static constexpr int kDisconnectedRefreshRate = 30;

    struct State {
        bool changed = false;    // events handled, another thread's report, a status change
        bool videoFrame = false; // a new video frame waits
        bool toviConnected = false;
        int refreshRate = kDisconnectedRefreshRate; // device.video.refreshRate
    };

    // Milliseconds between frames: 1000 / rate (integer), the rate being the
    // refresh rate while connected and 30 otherwise (or when it is damaged).
    static uint64_t Period(bool toviConnected, int refreshRate);

    // Takes this iteration's state; true when a frame is to be built now.
    bool Due(uint64_t now, const State& state);
    // A frame was built (or skipped, the window being hidden) at `now`;
    // `animating`: it changes by itself and wants the next one a period on.
    void Built(uint64_t now, bool animating);
    // Milliseconds from `now` until a frame is due with nothing happening.
    uint64_t WaitMs(uint64_t now) const;

private:
    uint64_t NextAt() const;

    bool mBuiltAny = false;
    uint64_t mLastMs = 0;
    uint64_t mPeriodMs = 1000 / kDisconnectedRefreshRate;
    bool mConnected = false;
    bool mLastForVideo = false; // the last frame was due to a video frame
    bool mVideoNow = false;     // the frame being built is due to one
    int mSettle = 0;            // frames still to build at full rate
    bool mAnimating = false;
};
