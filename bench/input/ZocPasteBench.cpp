// A 1000-character paste typed on this side (host typing): the time from
// the paste until the last keyboard report is written to the serial port,
// and the reports per second against what the link carries. Two ports: one
// that takes bytes at once (the program's own limit) and one paced like the
// Tovi's 2,000,000-baud line (10 bits per byte). Every report must reach
// the port: the send ring holds fewer than a paste makes, and nothing may
// be dropped.
#include "app/ZocGlobals.h"
#include "device/protocol/FakeCommPort.h"
#include "device/protocol/ZocToviMsg.h"
#include "input/ZocHidCapture.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocKeySender.h"
#include "input/ZocTextPaste.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

class PacedPort : public FakeCommPort {
public:
    explicit PacedPort(double baud) : mBytesPerSecond(baud / 10.0) {}
    int Write(const void* bytes, int length) override {
        if (mBytesPerSecond > 0) {
            if (mFreeAt < Clock::now())
                mFreeAt = Clock::now();
            mFreeAt += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(length) / mBytesPerSecond));
            std::this_thread::sleep_until(mFreeAt);
        }
        const int result = FakeCommPort::Write(bytes, length);
        total += uint64_t(length);
        last = Clock::now();
        return result;
    }
    std::atomic<uint64_t> total{0};
    std::atomic<Clock::time_point> last{};

private:
    double mBytesPerSecond;
    Clock::time_point mFreeAt{};
};

std::string MixedText(size_t n) {
    static const char chars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-_=+[]{};:'\",.<>/?| ";
    std::mt19937 rng(1);
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += chars[rng() % (sizeof chars - 1)];
    return text;
}

void Run(const char* name, double baud) {
    PacedPort port(baud);
    port.Open("");
    ZocToviMsg::SetCommPort(&port);
    ZocToviMsg::Initialize();
    ZocGlobals::toviConnected = true;
    const std::string text = MixedText(1000);
    const auto map = ZocHidKeyMap::Get("us");
    const size_t reports = ZocTextPaste::BuildReports(*map, text.data(), text.size()).size();
    const size_t frameBytes = sizeof(ZoMsg::Body::Keyboard) + ZoMsg::kFrameOverhead;
    const auto start = Clock::now();
    ZocHidCapture::Keyboard::SendStringToTovi(*map, text.size(), text.data());
    ZocKeySender::WaitIdle();
    while (port.total < reports * frameBytes)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double seconds = std::chrono::duration<double>(port.last.load() - start).count();
    const double linkReports = baud > 0 ? baud / 10.0 / double(frameBytes) : 0;
    std::printf("%s: 1000 characters, %zu reports (%zu bytes) written in %.1f ms: %.0f reports/s", name,
                reports, size_t(port.total), seconds * 1000, double(reports) / seconds);
    if (linkReports > 0)
        std::printf(" (the line carries %.0f/s: %.0f%%)", linkReports,
                    100.0 * double(reports) / seconds / linkReports);
    std::printf(", all delivered: %s\n", port.total == reports * frameBytes ? "yes" : "NO");
    ZocGlobals::toviConnected = false;
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocToviMsg::SetCommPort(nullptr);
    ZocKeySender::Finalize();
}
} // namespace

int main() {
    Run("unpaced port", 0);
    Run("2000000-baud port", 2000000);
    return 0;
}
