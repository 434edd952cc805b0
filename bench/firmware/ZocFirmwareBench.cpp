// zt_firmware_bench [BAUD]
//
// Flashes a 125 KB image (489 blocks of 256 bytes) through the update driver
// into an in-process simulated Tovi and prints the wall time next to the
// time the bytes sent and received would take on a serial line of BAUD
// (default 2000000, 10 bits per byte). The link itself is not paced here:
// the difference is the driver's stop-and-wait cost (the wait before the
// first poll of each request and the pause between requests).
#include "app/ZocGlobals.h"
#include "device/SimLoopbackPort.h"
#include "device/firmware/ZocFirmware.h"
#include "device/protocol/ZocToviMsg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long baud = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000000;
    if (baud <= 0) {
        std::fprintf(stderr, "usage: zt_firmware_bench [BAUD]\n");
        return 2;
    }
    SimLoopbackPort port;
    ZocToviMsg::SetCommPort(&port);
    ZocToviMsg::Initialize();
    ZocGlobals::toviConnected = true;
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) {
        info.sku = 1;
        info.firmwareVersionMajor = 1;
        info.firmwareVersionMinor = 24;
    });

    const std::vector<uint8_t> file = ZocFirmwareImage::MakeFile(1, 25, 1, 489 * 256);
    ZocFirmwareImage image;
    if (image.Parse(file.data(), file.size()) != ZocFirmwareImage::Check::Ok)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ZocFirmware::DoUpdate(image);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t sent = 0, writes = 0;
    for (const auto& m : port.Received()) {
        sent += m.body.size() + ZoMsg::kFrameOverhead;
        writes += m.type == ZoMsg::ToU16(ZoMsg::Type::WriteFlash) ? 1 : 0;
    }
    const size_t answers = writes * (2 + ZoMsg::kFrameOverhead); // one small answer per block
    const double line = double(sent + answers) * 10.0 / double(baud);
    std::printf("update %s: %zu WriteFlash, %zu bytes sent, %zu bytes answered\n",
                ok ? "succeeded" : "FAILED", writes, sent, answers);
    std::printf("wall time %.2f s; line time at %ld baud %.3f s; ratio %.1f; %.1f ms per block\n", seconds,
                baud, line, seconds / line, seconds * 1000.0 / double(writes ? writes : 1));
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocToviMsg::SetCommPort(nullptr);
    return ok ? 0 : 1;
}
