/*
 * Discovery helpers. GetToviIdHash opens a candidate serial port, sends a ping and waits for a
 * ToviInfo report, then reduces its uid to a 32-bit hash with HashUid. GetToviIdHashSafe wraps
 * that probe in the comm mutex and skips the session's port. The two AreListsEqual overloads
 * compare scan results without regard to order.
 */
#include "device/transport/ZocToviUtils.h"

#include "app/ZocDeviceAccess.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZoMsg.h"
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/transport/ZotSerialPort.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {
// The probe polls 400 times with at least 5 ms of sleep per step, so it lasts at least 2000 ms,
// the figure in the time-out message. The ping is resent every 100 steps, at steps 0, 100, 200 and
// 300.
constexpr int kProbeIterations = 400;
constexpr int kProbeResendEvery = 100;
constexpr uint32_t kProbeStepMs = 5;
constexpr size_t kProbeBufferSize = 1000;
// Byte offset of the uid inside the ToviInfo body.
constexpr size_t kUidOffset = 4;
} // namespace

uint32_t ZocToviUtils::HashUid(const uint8_t uid[8]) {
    uint32_t hash = 0x811C9DC5u;
    for (int i = 0; i < 8; ++i) {
        // FNV-1 order: multiply by the prime first, then xor in the byte.
        hash *= 16777619u;
        hash ^= uid[i];
    }
    return hash;
}

uint32_t ZocToviUtils::GetToviIdHash(const std::string& path) {
    ZotSerialPort port(path.c_str(), int(ZocSettings::Instance().device.comm.baudRate), 8, 'N', 1);
    port.SetFlowControl(2);
    if (int error = port.Open(); error != 0) {
        ZocDeviceAccess::Report(path, "serial port", error);
        ZocLog::CommPort().Info("PortDetection: Failed to open port %s, error %ld", path.c_str(),
                                long(error));
        return 0;
    }

    // A ping of kind 1 asks the Tovi for its information report.
    uint8_t request[ZoMsg::kFrameOverhead + 2];
    // The frame is laid out by hand: 4 preamble bytes, the head, the two body bytes {1, 0}, then 4
    // postamble bytes.
    ZoMsg::Head head;
    head.type = ZoMsg::ToU16(ZoMsg::Type::Ping);
    head.size = 2;
    std::memcpy(request, ZoMsg::kPreambleBytes, 4);
    std::memcpy(request + 4, &head, sizeof(head));
    request[4 + sizeof(head)] = 1;
    request[5 + sizeof(head)] = 0;
    std::memcpy(request + 6 + sizeof(head), ZoMsg::kPostambleBytes, 4);

    ZoMsgInBuffer in(kProbeBufferSize);
    ZoMsg::Head replyHead;
    std::vector<uint8_t> body;
    for (int i = 0; i < kProbeIterations; ++i) {
        if (i % kProbeResendEvery == 0) {
            // A short write ends the probe at once with 0; no further resend is tried.
            if (port.Write(request, int(sizeof(request))) != int(sizeof(request))) {
                ZocLog::CommPort().Error("Failed to send request for tovi information");
                return 0;
            }
            ZocLog::CommPort().Debug("Sent request for tovi information");
        }
        SDL_Delay(kProbeStepMs);
        // Everything waiting is taken at once; one byte per step would make
        // a 131-byte report take longer than the probe lasts.
        uint8_t chunk[256];
        int got = port.Read(chunk, int(sizeof(chunk)));
        if (got > 0)
            in.Push(chunk, size_t(got));
        // Messages of other types are discarded. The first ToviInfo ends the probe even when its
        // size differs from the expected body, and a short uid is zero-padded before hashing.
        while (in.PopMessage(replyHead, body)) {
            if (replyHead.type != ZoMsg::ToU16(ZoMsg::Type::ToviInfo))
                continue;
            if (body.size() != sizeof(ZoMsg::Body::ToviInfo))
                ZocLog::CommPort().Debug("PortDetection: Sizes mismatch for ToviInfo, continue...");
            uint8_t uid[8] = {};
            if (body.size() > kUidOffset)
                std::memcpy(uid, body.data() + kUidOffset, std::min<size_t>(8, body.size() - kUidOffset));
            return HashUid(uid);
        }
    }
    ZocLog::CommPort().Error("Timed out (%llu ms) while waiting Tovi's response", 2000ull);
    return 0;
}

uint32_t ZocToviUtils::GetToviIdHashSafe(const std::string& path) {
    ZocToviDeviceInfo::LockCommPortToOpen();
    uint32_t hash = 0;
    // The session check and the probe happen under one hold of the comm mutex, so the session
    // cannot take the port between them. The hold lasts the whole probe, about 2 s at worst, and
    // session opens wait meanwhile.
    if (ZocToviDeviceInfo::IsSessionPortLocked(path))
        ZocLog::CommPort().Debug("PortDetection: %s is held by the session, not probed", path.c_str());
    else
        hash = GetToviIdHash(path);
    ZocToviDeviceInfo::UnLockCommPort();
    return hash;
}

bool ZocToviUtils::AreListsEqual(const std::vector<ZocToviDeviceInfo::CommInfo>& a,
                                 const std::vector<ZocToviDeviceInfo::CommInfo>& b) {
    // Order does not matter, and after the sizes match only membership is checked, so {x, x, y}
    // and {x, y, y} compare equal. For CommInfo, membership uses path and secondName only, so a
    // changed idHash does not count as a difference.
    if (a.size() != b.size())
        return false;
    for (const auto& item : a)
        if (std::find(b.begin(), b.end(), item) == b.end())
            return false;
    return true;
}

// Same rule for device names or ids.
bool ZocToviUtils::AreListsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size())
        return false;
    for (const auto& item : a)
        if (std::find(b.begin(), b.end(), item) == b.end())
            return false;
    return true;
}
