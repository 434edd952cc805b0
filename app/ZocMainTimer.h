#pragma once
#include "app/ZocTimer.h"

#include <cstdint>
#include <optional>

// The supervision timer of the link to a connected Tovi: requests its
// information report until it arrives, pings it, retunes the transmit frame
// factor or reopens the port when the Tovi stays silent, and jiggles the mouse.
class ZocMainTimer {
public:
    static bool Start();
    static void Stop();
    // One tick; returns the next interval (exposed for tests).
    static uint32_t OnTimerEvent();
    // Restores the jiggle state (tests).
    static void ResetJiggle();

    // The transmit frame factor to ask the Tovi for when frames start but do
    // not come through whole: 250 more than `current`, else `lastGood`, else
    // 500. Nothing once `current` is past the largest factor.
    enum class Retune { Increased, LastKnownGood, Initial };
    struct TxFactorChoice {
        uint32_t factor;
        Retune how;
    };
    static std::optional<TxFactorChoice> RetuneTxFrameFactor(uint32_t current, uint32_t lastGood);

private:
    static void JiggleMouse();
    static inline ZocTimer mTimer;
};
