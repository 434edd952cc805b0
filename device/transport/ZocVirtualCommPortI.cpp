/*
 * Bridges the platform pseudo-terminal to the Tovi channel. Bytes the slave writes go out through
 * SendToTovi as VCommData messages. VCommData bodies arriving from the Tovi are handed to the
 * slave writer for as long as a ChannelVirtualCommPort exists.
 */
#include "device/transport/ZocVirtualCommPortI.h"

#include "app/ZocGlobals.h"
#include "device/protocol/ZocToviMsg.h"
#include "platform/linux/ZomVirtualCommPort.h"

#include <algorithm>
#include <cstring>

namespace {
using SendResult = ZomVirtualCommPort::SendResult;

// The slave's bytes as one VCommData message, when the ring has room for it.
SendResult SendToTovi(const uint8_t* data, size_t size) {
    if (!ZocGlobals::toviConnected || ZocToviMsg::IsShuttingDown())
        return SendResult::Refused;
    ZocToviMsg::Output& out = ZocToviMsg::GetOutput();
    ZoMsg::Body::VCommData body;
    // Room is checked for a whole frame before any copy, so Full means nothing was queued; at most
    // sizeof body.data bytes travel in one message.
    if (out.GetFree(ZoMsg::Type::VCommData) < sizeof body + ZoMsg::kFrameOverhead)
        return SendResult::Full;
    size = std::min(size, sizeof body.data);
    body.count = int32_t(size);
    std::memcpy(body.data, data, size);
    if (ZocToviMsg::PushPacket(ZoMsg::Type::VCommData, body))
        return SendResult::Sent;
    // A failed push while still connected is reported as Full, otherwise as Refused.
    return ZocGlobals::toviConnected ? SendResult::Full : SendResult::Refused;
}

// The platform's bridge with the VCommData handler for as long as it lives.
class ChannelVirtualCommPort : public ZomVirtualCommPort {
public:
    ChannelVirtualCommPort() : ZomVirtualCommPort(SendToTovi) {
        ZocToviMsg::AddMessageHandler(
            ZoMsg::Type::VCommData,
            [write = SlaveWriter()](const ZoMsg::Head&, const std::vector<uint8_t>& body) {
                write(body.data(), body.size());
            });
    }
    // Removal is keyed by the message type alone.
    ~ChannelVirtualCommPort() override { ZocToviMsg::RemoveMessageHandler(ZoMsg::Type::VCommData); }
};
} // namespace

std::unique_ptr<ZocVirtualCommPortI> ZocVirtualCommPortI::CreateInstance() {
    return std::make_unique<ChannelVirtualCommPort>();
}
