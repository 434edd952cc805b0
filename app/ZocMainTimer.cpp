/*
 * Drives the supervision of the Tovi link. Start runs OnTimerEvent at a fast interval, and each
 * tick returns the interval to the next one. That is 200 ms while the information report is
 * awaited and 1000 ms once it has arrived. The file-scope jiggle state is shared by JiggleMouse
 * and ResetJiggle and carries over from tick to tick. Retuning goes through RetuneTxFrameFactor
 * and reconnecting through ZocToviDevice::ReOpenPort.
 */
#include "app/ZocMainTimer.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDevice.h"
#include "input/ZocHidCapture.h"
#include "input/ZocKeySender.h"

#include <SDL.h>

namespace {
constexpr uint32_t kFastInterval = 200;
constexpr uint32_t kSlowInterval = 1000;
constexpr uint64_t kInfoTimeoutMs = 2000;
constexpr uint64_t kLongInfoTimeoutMs = 10000;
constexpr uint64_t kQuietBeforePingMs = 1000;
constexpr uint32_t kMaxTxFrameFactor = 1000;
constexpr int kJiggleMoves = 20;

// Mode 0 flips this sign each tick; s_bDir is true during the outward pass of mode 1, and
// s_positions records that pass's moves so the return pass can undo them one by one.
int s_direction = 1;
bool s_bDir = true;
int8_t s_positions[kJiggleMoves][2];
int s_idx = 0;

void PushPing(uint16_t kind) {
    ZoMsg::Body::PingType ping;
    ping.kind = kind;
    (void)ZocToviMsg::PushPacket(ZoMsg::Type::Ping, ping);
}

void PushMouseMove(int dx, int dy) {
    ZoMsg::Body::Mouse mouse;
    // The narrowing holds, since JiggleMouse keeps every move within plus or minus 126.
    mouse.x = int8_t(dx);
    mouse.y = int8_t(dy);
    // A jiggle during a drag keeps the operator's buttons held.
    if (ZocGlobals::hidCaptureActive)
        mouse.buttons = ZocHidCapture::GetHeldButtons();
    ZocKeySender::SendMouse(mouse); // in order with the operator's reports
}
} // namespace

bool ZocMainTimer::Start() {
    // Starts at the fast interval, so the first information request follows a connection quickly.
    return mTimer.Start("Main Timer", kFastInterval, &ZocMainTimer::OnTimerEvent);
}

void ZocMainTimer::Stop() {
    mTimer.Stop();
    // Waits at most 500 ms, so shutdown is not held up by a long tick.
    mTimer.WaitCallbackEnd(500);
}

void ZocMainTimer::ResetJiggle() {
    s_direction = 1;
    s_bDir = true;
    s_idx = 0;
}

std::optional<ZocMainTimer::TxFactorChoice> ZocMainTimer::RetuneTxFrameFactor(uint32_t current,
                                                                              uint32_t lastGood) {
    // E.g. current 500 gives 750 (Increased); current 0 with lastGood 750 gives 750; 0 and 0 give
    // 500; 1000 still gives 1250, and only 1250 gives nothing.
    if (current > kMaxTxFrameFactor)
        return std::nullopt;
    if (current != 0)
        return TxFactorChoice{current + 250, Retune::Increased};
    if (lastGood != 0)
        return TxFactorChoice{lastGood, Retune::LastKnownGood};
    return TxFactorChoice{500, Retune::Initial};
}

uint32_t ZocMainTimer::OnTimerEvent() {
    // No jiggle and no request while disconnected; the fast cadence keeps the first request close
    // to a connection.
    if (!ZocGlobals::toviConnected)
        return kFastInterval;
    if (ZocGlobals::toviInfoRefused) // the session is being ended
        return kFastInterval;
    auto& settings = ZocSettings::Instance();
    uint32_t next;
    if (ZocGlobals::toviInfo.Get().uid != 0) {
        // While reports arrive, the factor in use is saved as the last known good one, which the
        // retune falls back to.
        settings.device.comm.toviTxFrameRateLastKnownGoodFactor = ZocGlobals::txFrameFactor;
        uint64_t now = ZocToviMsg::NowTicks();
        uint64_t lastSent = ZocToviMsg::GetOutput().GetLastActiveTicks();
        // A keep-alive only goes out after 1000 ms with nothing sent, so ordinary traffic already
        // serves as one.
        if (!ZocGlobals::doNotPing && now - lastSent >= kQuietBeforePingMs)
            PushPing(ZoMsg::Body::PingType::kKeepAlive);
        next = kSlowInterval;
    } else {
        next = kFastInterval;
        // Asked again on every fast tick until a report with a nonzero uid arrives.
        PushPing(ZoMsg::Body::PingType::kRequestInfo);
        uint64_t now = ZocToviMsg::NowTicks();
        uint64_t waited = now - ZocGlobals::infoRequestTicks;
        ZocLog::CommPort().Debug("Waiting Tovi info response from Tovi, waited %llu ms",
                                 (unsigned long long)waited);
        // The long limit applies to one timeout only, because it is cleared below.
        uint64_t limit = ZocGlobals::longInfoWait ? kLongInfoTimeoutMs : kInfoTimeoutMs;
        if (waited > limit) {
            // Restarting the count spaces further timeouts a full limit apart instead of firing
            // them on every 200 ms tick.
            ZocGlobals::infoRequestTicks = now;
            ZocGlobals::longInfoWait = false;
            if (!settings.general.commPort.reconnectIfToviInfoTimeout) {
                ZocLog::CommPort().Warn("Timed out (%llu ms) while getting information from tovi.",
                                        (unsigned long long)waited);
            } else {
                int messages = int(ZocToviMsg::GetInput().GetMessagesPopped());
                int preambles = int(ZocToviMsg::GetInput().GetPreamblesFound());
                uint32_t factor = ZocGlobals::txFrameFactor;
                ZocLog::CommPort().Warn(
                    "Timed out (%llu ms) while getting information from tovi.\n"
                    "        message received: %d, preamble received: %d, TxFrameFactor %u.",
                    (unsigned long long)waited, messages, preambles, factor);
                // E.g. 3 messages against 7 preambles means frames arrive broken, so the factor is
                // retuned; no messages at all, or as many messages as preambles, reopens the port
                // instead.
                if (messages > 0 && messages < preambles) {
                    // Frames start but do not all come through whole: slow the Tovi down.
                    const auto choice =
                        RetuneTxFrameFactor(factor, settings.device.comm.toviTxFrameRateLastKnownGoodFactor);
                    if (choice) {
                        factor = choice->factor;
                        switch (choice->how) {
                        case Retune::Increased:
                            ZocLog::CommPort().Info("Increase TxFrameFactor to %u", factor);
                            break;
                        case Retune::LastKnownGood:
                            ZocLog::CommPort().Info("Set TxFrameFactor to last known good value of %u",
                                                    factor);
                            break;
                        case Retune::Initial:
                            ZocLog::CommPort().Info("Set TxFrameFactor to %u", factor);
                            break;
                        }
                        // The new factor is both remembered and sent to the Tovi; past the largest
                        // factor nothing is sent and the timeouts simply recur.
                        ZocGlobals::txFrameFactor = factor;
                        (void)ZocToviMsg::PushPacket(ZoMsg::Type::TxFrameRateFactor, factor);
                    }
                } else {
                    ZocLog::CommPort().Info("reconnect");
                    std::string message;
                    if (!ZocToviDevice::ReOpenPort(message))
                        ZocLog::CommPort().Warn("Failed to re-connect, message: %s", message.c_str());
                }
            }
        }
    }
    if (ZocGlobals::mouseJiggleOn)
        JiggleMouse();
    return next;
}

void ZocMainTimer::JiggleMouse() {
    const auto& jiggle = ZocSettings::Instance().general.mouseJiggle;
    // Moves are signed bytes and twice the step must fit; a step out of
    // range in a hand-edited settings file is clamped rather than trusted.
    int step = jiggle.step < 1 ? 1 : jiggle.step > 63 ? 63 : jiggle.step;
    // Mode 0 alternates -step and +step, starting with -step after a reset. Mode 1 makes 20 random
    // moves and then 20 opposite ones in the same order, returning to its start; other modes do
    // nothing.
    switch (jiggle.mode) {
    case 0:
        s_direction = -s_direction;
        PushMouseMove(s_direction * step, 0);
        break;
    case 1: {
        if (s_bDir) {
            // r lies in 0 to 4*step and v in -2*step to 2*step; e.g. with step 10, r = 23 gives v
            // = 3, and an odd r moves along y, so dy = 3.
            uint64_t r = SDL_GetPerformanceCounter() % uint64_t(4 * step + 1);
            int v = int(r) - 2 * step;
            int dx = (r % 2 == 0) ? v : 0;
            int dy = (r % 2 == 0) ? 0 : v;
            s_positions[s_idx][0] = int8_t(dx);
            s_positions[s_idx][1] = int8_t(dy);
            PushMouseMove(dx, dy);
        } else {
            PushMouseMove(-s_positions[s_idx][0], -s_positions[s_idx][1]);
        }
        // After the 20th move the pass turns, and the index restarts at the first move recorded.
        if (++s_idx >= kJiggleMoves) {
            s_idx = 0;
            s_bDir = !s_bDir;
        }
        break;
    }
    default:
        break;
    }
}
