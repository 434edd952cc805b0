// Arbitrary bytes as an input test file. The file is named in the settings
// and written by hand, so it is untrusted: loading and playing it must never
// crash, throw or hang the timer thread, and a run that ends (or is
// stopped) leaves all-zero reports last and ticks nothing afterwards.
#include "input/ZocHidKeyMap.h"
#include "input/ZocTestRunner.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {
std::string FilePath() {
    static const std::string path = "/tmp/zt_fuzz_test_file_" + std::to_string(getpid()) + ".json";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    ZocTestRunner runner;
    auto& io = runner.GetIo();
    ZoMsg::Body::Keyboard lastKeyboard{};
    ZoMsg::Body::Mouse lastMouse{};
    bool timer = false;
    io.sendKeyboard = [&](const ZoMsg::Body::Keyboard& r) { lastKeyboard = r; };
    io.sendMouse = [&](const ZoMsg::Body::Mouse& r) { lastMouse = r; };
    io.notify = [](ZocTestRunner::Notice, const std::string&) {};
    io.startTimer = [&](uint32_t, std::function<uint32_t()>) { return timer = true; };
    io.stopTimer = [&] { timer = false; };
    io.stopCapture = [] {};
    io.testFilePath = [] { return FilePath(); };
    io.keyMap = [](std::string&) { return ZocHidKeyMap::Get("de"); }; // dead keys too, no X display asked
    if (!runner.StartTesting())
        return 0;
    bool ended = false;
    for (int tick = 0; tick < 4096; ++tick) {
        const uint32_t next = runner.SendEvent();
        if (next == 0) {
            ended = true;
            break;
        }
    }
    if (!ended)
        runner.StopTesting();
    const ZoMsg::Body::Keyboard zeroKeyboard{};
    const ZoMsg::Body::Mouse zeroMouse{};
    if (std::memcmp(&lastKeyboard, &zeroKeyboard, sizeof zeroKeyboard) != 0 ||
        std::memcmp(&lastMouse, &zeroMouse, sizeof zeroMouse) != 0)
        std::abort();
    if (runner.IsRunning() || runner.SendEvent() != 0)
        std::abort();
    return 0;
}
