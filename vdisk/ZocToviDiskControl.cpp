#include "vdisk/ZocToviDiskControl.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocUtils.h"
#include "device/protocol/ZocToviMsg.h"
#include "vdisk/ZocToviDiskImage.h"

#include <chrono>
#include <iterator>
#include <thread>

namespace {

constexpr int kPollCount = 30;
// The base wait of each attempt of an exchange (see WaitResponse): about 70,
// 180, 640 and 1250 ms.
constexpr int kAttemptBaseMs[] = {10, 40, 160, 320};

void WarnToast(const char* text) {
    ZocNotice::Toast(ZocNotice::Kind::Warning, 3000, text);
}

} // namespace

bool ZocToviDiskControl::WaitResponse(const char* name, int baseMs, bool verbose) {
    const int t = ZocUtils::GetDesiredCommWaitTimeout(baseMs);
    const int first = 4 * t / 5 + 1;
    const int step = t / 10 + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(first));
    for (int i = 1; i <= kPollCount; ++i) {
        if (s_response.received.load()) {
            if (verbose)
                ZocLog::System().Debug("%s: Got response, poll count %d, timespan %d ms", name, i,
                                       first + i * step);
            return true;
        }
        if (!ZocGlobals::toviConnected) {
            ZocLog::System().Info("%s: disconnected, abort", name);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
    ZocLog::System().Warn("%s: Timed out, %d ms", name, first + kPollCount * step);
    return false;
}

void ZocToviDiskControl::OnResponse(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    {
        std::lock_guard<std::mutex> seqLock(s_seqMutex);
        if (head.seq == 0 || head.seq != s_response.seq.load())
            return;
    }
    uint8_t result = 0;
    if (head.size != 0 && head.size == body.size()) {
        result = body[0];
    } else {
        ZocLog::Application().Warn("Msg/%s: Invalid size, head.size %hu, dataSize %zu, requested size %zu",
                                   "DiskControlResponse", head.size, body.size(), size_t(1));
    }
    s_response.result.store(result);
    s_response.received.store(true);
}

bool ZocToviDiskControl::Send(bool insert) {
    s_response.received.store(false);
    s_response.result.store(0);
    s_response.seq.store(0);
    ZoMsg::Body::MscDisk::Command command;
    command.command =
        insert ? ZoMsg::Body::MscDisk::Command::kInserted : ZoMsg::Body::MscDisk::Command::kEjected;
    // The response handler waits on this lock, so that a response that
    // arrives at once already finds the sequence number of its request.
    std::lock_guard<std::mutex> seqLock(s_seqMutex);
    uint16_t seq = 0;
    if (insert) {
        ZoMsg::Body::MscDisk::Info info;
        uint32_t bytesPerSector = 0, sectorCount = 0;
        ZocToviDiskImage::Geometry(bytesPerSector, sectorCount);
        info.bytesPerSector = bytesPerSector;
        info.sectorCount = sectorCount;
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::MscDiskControl, &seq, command, info);
    } else {
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::MscDiskControl, &seq, command);
    }
    s_response.seq.store(seq); // 0 when the push was refused: nothing will answer
    return seq != 0;
}

bool ZocToviDiskControl::Exchange(const char* name, bool insert) {
    std::lock_guard<std::mutex> lock(s_mutex);
    // A busy machine (or Tovi) can miss the first short wait: the insertion
    // is sent again with longer waits, about two seconds in all, before it
    // counts as failed. A late answer to an earlier request carries
    // its old sequence number and is ignored.
    // Only the insertion asks again: an ejection also runs in every
    // disconnect, after the Disconnect messages, where no answer may come.
    const size_t attempts = insert ? std::size(kAttemptBaseMs) : 1;
    bool answered = false;
    for (size_t attempt = 0; attempt < attempts && !answered; ++attempt) {
        if (attempt > 0) {
            if (!ZocGlobals::toviConnected)
                break;
            ZocLog::System().Info("%s: no answer yet, asking again (attempt %zu)", name, attempt + 1);
        }
        Send(insert);
        answered = WaitResponse(name, kAttemptBaseMs[attempt], true);
    }
    if (insert) {
        if (!answered) {
            WarnToast("Timed out while notifying virtual disk insertion");
            return false;
        }
        if (s_response.result.load() == 0) {
            WarnToast("Failed to notify virtual disk insertion");
            return false;
        }
        return true;
    }
    if (!answered) {
        ZocLog::Application().Warn("Timed out while notify virtual disk ejection");
        return false;
    }
    if (s_response.result.load() == 0) {
        ZocLog::Application().Error("Failed to notify virtual disk ejection");
        return false;
    }
    return true;
}

bool ZocToviDiskControl::NotifyDiskInserted() {
    return Exchange("MscDiskInsert", true);
}

bool ZocToviDiskControl::NotifyDiskEjected() {
    return Exchange("MscDiskEject", false);
}
