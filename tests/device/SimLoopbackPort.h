#pragma once
// The message channel's port wired straight to an in-process simulated
// Tovi: what the channel writes reaches the simulator's link, and the link's
// answers go back into the channel's receive side on the same call. Every
// message the Tovi received is kept for inspection. With `baud` set, writes
// take as long as they would on a serial line of that speed.
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocCommPortI.h"
#include "sim/ZotSimEventLog.h"
#include "sim/ZotSimLink.h"
#include "sim/ZotSimOptions.h"
#include "sim/ZotSimTarget.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class SimLoopbackPort : public ZocCommPortI {
public:
    struct Message {
        uint16_t type;
        std::vector<uint8_t> body;
    };

    explicit SimLoopbackPort(const ZotSimOptions& options = {})
        : target(80, 25), link(target, log, options, 0x1234) {
        link.OpenWithoutPort();
    }

    ZocCaptureResponse Open(const std::string&) override { return ZocCaptureResponse::Ok(); }
    void Close() override { opened = false; }
    ZocCaptureResponse ReOpen() override { return Open(""); }
    bool IsOpened() override { return opened; }
    bool IsBusy() override { return false; }
    int Read(void*, int) override { return 0; }
    void onReadEvent(const char*, unsigned int) override {}

    int Write(const void* bytes, int length) override {
        Pace(size_t(length));
        std::lock_guard<std::mutex> lock(mMutex);
        const auto* p = static_cast<const uint8_t*>(bytes);
        (void)mParser.Push(p, size_t(length));
        ZoMsg::Head head;
        std::vector<uint8_t> body;
        while (mParser.PopMessage(head, body))
            mReceived.push_back({head.type, body});
        link.OnSerialBytes(p, size_t(length));
        uint8_t answer[512];
        for (size_t n; (n = link.TakeOutput(answer, sizeof answer)) > 0;)
            ZocToviMsg::GetInput().OnDataReceived(answer, n);
        return length;
    }

    std::vector<Message> Received() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReceived;
    }
    size_t CountReceived(ZoMsg::Type type) {
        size_t n = 0;
        for (const Message& m : Received())
            n += m.type == ZoMsg::ToU16(type) ? 1 : 0;
        return n;
    }
    void ClearReceived() {
        std::lock_guard<std::mutex> lock(mMutex);
        mReceived.clear();
    }

    std::atomic<bool> opened{true};
    std::atomic<uint32_t> baud{0}; // 0: writes take no time
    ZotSimTarget target;
    ZotSimEventLog log;
    ZotSimLink link;

private:
    // Ten bit times a byte, on a schedule kept since the first paced write,
    // so that the sleeps' lateness does not add up.
    void Pace(size_t length) {
        const uint32_t rate = baud;
        if (rate == 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (mLineFree < now - std::chrono::milliseconds(2)) // idle since: starts afresh
            mLineFree = now;
        mLineFree += std::chrono::nanoseconds(uint64_t(length) * 10'000'000'000ULL / rate);
        std::this_thread::sleep_until(mLineFree);
    }

    std::chrono::steady_clock::time_point mLineFree{}; // output thread only
    std::mutex mMutex;
    ZoMsgInBuffer mParser;
    std::vector<Message> mReceived;
};
