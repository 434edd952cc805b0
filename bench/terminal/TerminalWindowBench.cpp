// The terminal window on a full-screen program's output (the simulated
// target's `top`), with the real window, GUI context and renderer (run it
// under an X server, e.g. scripts/with-xvfb.sh):
//   1. bytes per second from VTermData messages (parsed by the message
//      channel's receive side, written into the emulator by the window's
//      handler) to the drawn and presented screen, with one top screen per
//      drawn frame and with eight;
//   2. the main thread's CPU time per drawn frame at 30 frames a second while
//      another thread feeds 20 top screens a second, as the message input
//      thread does.
//   zt_terminal_window_bench [SECONDS]
#include "app/ZocApplication.h"
#include "app/ZocGlobals.h"
#include "app/ZocServices.h"
#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZocToviMsg.h"
#include "sim/ZotSimSerialShell.h"
#include "terminal/ZocTerminalWindow.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A top screen as VTermData frames of at most 512 body bytes, as a Tovi forwards them.
std::vector<uint8_t> Frames(const std::string& bytes) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < bytes.size(); at += 512) {
        const size_t n = std::min<size_t>(512, bytes.size() - at);
        const uint8_t* body = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const uint16_t type = uint16_t(ZoMsg::Type::VTermData);
        const uint8_t head[8] = {0,          ZoCrc::Crc8(body, n), 1, 0, uint8_t(type), uint8_t(type >> 8),
                                 uint8_t(n), uint8_t(n >> 8)};
        out.insert(out.end(), std::begin(ZoMsg::kPreambleBytes), std::end(ZoMsg::kPreambleBytes));
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), body, body + n);
        out.insert(out.end(), std::begin(ZoMsg::kPostambleBytes), std::end(ZoMsg::kPostambleBytes));
    }
    return out;
}

// Screens of the simulated target's top, with the log-in before it.
std::vector<std::string> TopScreens(int count) {
    ZotSimSerialShell shell;
    std::string out;
    const std::string login = "\rbench\rpw\rtop -d 0.05\r";
    shell.Input(reinterpret_cast<const uint8_t*>(login.data()), login.size(), out);
    std::vector<std::string> screens{out};
    auto t = Clock::now();
    while (int(screens.size()) < count) {
        t += std::chrono::milliseconds(50);
        std::string screen;
        shell.Tick(t, 1 << 20, screen);
        if (!screen.empty())
            screens.push_back(screen);
    }
    return screens;
}

void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

void Throughput(const std::vector<std::vector<uint8_t>>& frames, const std::vector<std::string>& screens,
                int perFrame, double seconds) {
    size_t bytes = 0, drawn = 0, i = 0;
    const auto start = Clock::now();
    const double cpu0 = ThreadCpuSeconds();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        for (int k = 0; k < perFrame; ++k, ++i) {
            const auto& f = frames[i % frames.size()];
            ZocToviMsg::GetInput().OnDataReceived(f.data(), f.size());
            bytes += screens[i % screens.size()].size();
        }
        ZocTerminalWindow::Draw();
        ++drawn;
        Pump();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ThreadCpuSeconds() - cpu0;
    std::printf("%d screen(s) per drawn frame: %.2f MB/s of VTermData drawn, %.0f frames/s, "
                "%.2f ms wall and %.2f ms thread CPU per frame\n",
                perFrame, double(bytes) / wall / 1e6, double(drawn) / wall, wall * 1e3 / double(drawn),
                cpu * 1e3 / double(drawn));
}

void CpuPerFrame(const std::vector<std::vector<uint8_t>>& frames, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<size_t> fed{0};
    std::thread input([&] {
        auto next = Clock::now();
        for (size_t i = 0; !stop; ++i) {
            const auto& f = frames[i % frames.size()];
            ZocToviMsg::GetInput().OnDataReceived(f.data(), f.size());
            fed += f.size();
            next += std::chrono::milliseconds(50); // top -d 0.05
            std::this_thread::sleep_until(next);
        }
    });
    size_t drawn = 0;
    double drawCpu = 0;
    const double process0 = ProcessCpuSeconds();
    const auto start = Clock::now();
    auto next = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const double c0 = ThreadCpuSeconds();
        ZocTerminalWindow::Draw();
        Pump();
        drawCpu += ThreadCpuSeconds() - c0;
        ++drawn;
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
    }
    stop = true;
    input.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("top every 50 ms, drawn at 30 frames/s: %.2f ms main-thread CPU per drawn frame "
                "(%.1f %% of a core); whole process %.1f %% of a core (GL rasteriser included); "
                "%.0f KB/s of VTermData\n",
                drawCpu * 1e3 / double(drawn), drawCpu / wall * 100.0,
                (ProcessCpuSeconds() - process0) / wall * 100.0, double(fed) / wall / 1e3);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    char pattern[] = "/tmp/zt-termbench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    setenv("XDG_DATA_HOME", pattern, 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string bus = "unix:path=" + std::string(pattern) + "/no-session-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (!ZocApplication::InitializeFrameworks() || !ZocApplication::InitializeApplication() ||
        !ZocApplication::CreateMainWindow()) {
        std::fprintf(stderr, "bench: the application did not start (is there an X server?)\n");
        return 1;
    }
    ZocTerminalWindow::OnToggleVisibility();
    const std::vector<std::string> screens = TopScreens(64);
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& s : screens)
        frames.push_back(Frames(s));
    size_t total = 0;
    for (const auto& s : screens)
        total += s.size();
    std::printf("top screen: %zu bytes on average\n", total / screens.size());
    for (int i = 0; i < 30; ++i) { // warm up: font texture, first frames
        ZocTerminalWindow::Draw();
        Pump();
    }
    Throughput(frames, screens, 1, seconds);
    Throughput(frames, screens, 8, seconds);
    CpuPerFrame(frames, seconds);

    ZocServices::Stop();
    ZocApplication::ShutdownUserInterface();
    std::filesystem::remove_all(pattern);
    return 0;
}
