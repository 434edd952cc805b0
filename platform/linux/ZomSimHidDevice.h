#pragma once
#include "platform/linux/ZomHidDeviceI.h"

#include <string>

// The HID endpoint of a simulated Tovi: a Unix SOCK_SEQPACKET socket where
// each request packet gets one reply packet (layout in sim/ZotSimHid.h).
// Replies are untrusted (docs/SECURITY.md): sizes are checked before anything
// is copied. Connecting never blocks longer than kConnectTimeoutMs; callers
// keep the exchange off the UI thread (it waits up to kTimeoutMs per reply).
class ZomSimHidDevice : public ZomHidDeviceI {
public:
    static constexpr int kTimeoutMs = 1000; // per reply
    static constexpr int kConnectTimeoutMs = 250;

    ~ZomSimHidDevice() override;
    ZomSimHidDevice() = default;
    ZomSimHidDevice(const ZomSimHidDevice&) = delete;
    ZomSimHidDevice& operator=(const ZomSimHidDevice&) = delete;

    bool Connect(const std::string& socketPath);
    int SendFeatureReport(const uint8_t* report, size_t length) override;
    int GetFeatureReport(uint8_t* report, size_t length) override;
    std::string GetError() const override { return mError; }

private:
    // Sends `request` and receives one reply into `reply`; its size, or -1.
    int Exchange(const uint8_t* request, size_t requestSize, uint8_t* reply, size_t replySize);

    int mSocket = -1;
    std::string mError;
};
