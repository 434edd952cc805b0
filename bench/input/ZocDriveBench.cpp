// Two figures of driving the target:
//  1. key press -> Keyboard frame written to the serial port: the capture's
//     key-down handling, the send ring and the channel's output thread, with
//     a port in memory that notes when the frame's last byte arrives; then
//     the same while 1 MiB flows through the virtual serial port, on a port
//     paced like 2000000 baud (200 characters typed, each press and release);
//  2. the whole program (start-up, main loop, video panel) connected to
//     tovi-sim streaming 1080p60: frames shown per second, frames passed
//     over, publication -> present latency, main-thread CPU per shown
//     frame, process CPU with the renderer's own threads (llvmpipe) apart,
//     and C++ allocations per shown frame.
// Run under an X server: scripts/with-xvfb.sh zt_drive_bench [seconds]
#include "app/ZocApplication.h"
#include "app/ZocGlobals.h"
#include "app/ZocServices.h"
#include "app/ZocSettings.h"
#include "bench/common/ZotBenchSim.h"
#include "bench/common/ZotBenchThreads.h"
#include "device/protocol/FakeCommPort.h"
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocVirtualCommPortI.h"
#include "input/ZocHidCapture.h"
#include "input/ZocKeySender.h"
#include "media/ZocVideoPanel.h"
#include "platform/linux/ZomEventWait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The counting operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every C++ allocation of the process, counted, by thread too. With
// ZT_TRACE_ALLOC set, the first allocations of the measured run print their
// call stacks (ZT_TRACE_ALLOC=main: the main thread's only).
static std::atomic<uint64_t> g_allocations{0};
// Holds the calling thread's own count, so main can read its allocations directly while other
// threads keep allocating.
static thread_local uint64_t t_allocations = 0;
// Set once at the start of main; with ZT_TRACE_ALLOC=main, threads where this stays false print no
// stacks.
static thread_local bool t_isMain = false;
// Holds the number of stacks still to print; it stays 0 outside the measured run, so start-up
// allocations are not traced.
static std::atomic<int> g_traceLeft{0};
static bool g_traceMainOnly = false;
// Per-thread counts, in a fixed table filled without allocating.
struct ThreadAllocations {
    std::atomic<pid_t> tid{0};
    char name[16] = {};
    std::atomic<uint64_t> count{0};
};
// The first 128 threads to allocate each get their own entry, in order of their first allocation;
// later threads share one overflow entry that no snapshot reads.
static ThreadAllocations g_threadAllocations[128];
static std::atomic<int> g_threadCount{0};
static thread_local ThreadAllocations* t_entry = nullptr;
// Runs inside operator new, so it must not allocate: each thread claims its table entry with an
// atomic index and copies its name into the entry's fixed array.
static void CountAllocation() {
    ++g_allocations;
    ++t_allocations;
    if (!t_entry) {
        const int index = g_threadCount.fetch_add(1);
        if (index < int(std::size(g_threadAllocations))) {
            t_entry = &g_threadAllocations[index];
            // The kernel thread id is kept so that ThreadAllocationsBetween can later read the
            // live name from /proc.
            t_entry->tid = pid_t(syscall(SYS_gettid));
            pthread_getname_np(pthread_self(), t_entry->name, sizeof t_entry->name);
        } else {
            static ThreadAllocations s_overflow;
            t_entry = &s_overflow;
        }
    }
    ++t_entry->count;
    if (g_traceLeft.load(std::memory_order_relaxed) > 0 && (t_isMain || !g_traceMainOnly)) {
        // Guards against re-entry: backtrace and the printing may allocate, which would call back
        // into this function on the same thread.
        static thread_local bool inTrace = false;
        // fetch_sub claims one of the remaining traces; the relaxed load above is only a cheap
        // filter, and this second check keeps two threads from both taking the last one.
        if (!inTrace && g_traceLeft.fetch_sub(1) > 0) {
            inTrace = true;
            void* frames[24];
            const int n = backtrace(frames, 24);
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // The header is formatted into a stack buffer and written with write on descriptor 2,
            // so the trace adds no allocation of its own.
            char head[64];
            const int length = std::snprintf(head, sizeof head, "--- allocation on %s\n", name);
            if (write(2, head, size_t(length)) < 0)
                inTrace = false;
            // backtrace_symbols_fd prints straight to the descriptor, whereas backtrace_symbols
            // would return malloc'd strings.
            backtrace_symbols_fd(frames, n, 2);
            inTrace = false;
        }
    }
}
// Each thread's allocation count, copied without allocating.
using AllocationCounts = std::array<uint64_t, std::size(g_threadAllocations)>;
// Each atomic count is loaded in turn; threads can allocate during the copy, so the snapshot is
// close to one instant but not exactly one.
static AllocationCounts ThreadAllocationSnapshot() {
    AllocationCounts counts{};
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = g_threadAllocations[i].count;
    return counts;
}
// Allocations of each thread between two snapshots, by the thread's current
// name (the name it had at its first allocation once it ended).
static std::map<std::string, uint64_t> ThreadAllocationsBetween(const AllocationCounts& before,
                                                                const AllocationCounts& after) {
    std::map<std::string, uint64_t> counts;
    // g_threadCount keeps rising past 128 once the overflow entry is in use, so it is capped at
    // the table size.
    const int n = std::min<int>(g_threadCount, int(std::size(g_threadAllocations)));
    for (int i = 0; i < n; ++i) {
        // Threads that did not allocate between the two snapshots are left out of the map.
        if (after[size_t(i)] == before[size_t(i)])
            continue;
        ThreadAllocations& entry = g_threadAllocations[i];
        std::string name = entry.name;
        // A thread may rename itself after its first allocation, so while the task still exists
        // its live comm name replaces the stored one.
        std::ifstream comm("/proc/self/task/" + std::to_string(entry.tid.load()) + "/comm");
        std::string current;
        if (comm && std::getline(comm, current) && !current.empty())
            name = current;
        // The renderer's numbered threads are merged under one name, the same way ThreadCpu merges
        // them.
        if (name.rfind("llvmpipe", 0) == 0)
            name = "llvmpipe (renderer)";
        counts[name] += after[size_t(i)] - before[size_t(i)];
    }
    return counts;
}
// Replaces the global allocator for the whole process, so every use of plain new, in any library,
// is counted; a zero-size request is made 1 so malloc returns a usable pointer.
void* operator new(size_t size) {
    CountAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    CountAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The delete operators only free memory and count nothing, so the figures are allocations made,
// not live objects.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace {
using Clock = std::chrono::steady_clock;

// Nearest rank on a sorted copy: the index is p times (n-1), rounded. For 5 values, p 0.99 gives
// 0.99*4+0.5 = 4.46, so index 4, the largest value; p 0.5 gives index 2, the middle. An empty list
// gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = size_t(p * double(values.size() - 1) + 0.5);
    // The min keeps the index in range should p exceed 1.
    return values[std::min(index, values.size() - 1)];
}

// A port that stamps the moment a write completes a Keyboard frame.
class StampingPort : public FakeCommPort {
public:
    // The stamp is taken after the base write, so lastWrite marks the end of each write.
    int Write(const void* bytes, int length) override {
        const int result = FakeCommPort::Write(bytes, length);
        writtenBytes += uint64_t(length);
        lastWrite = Clock::now();
        return result;
    }
    std::atomic<uint64_t> writtenBytes{0};
    std::atomic<Clock::time_point> lastWrite{};
};

// Times key handling through to the port, which here is not paced. The capture's I/O hooks are
// replaced, so no window or real keyboard is needed. Presses and releases of A alternate over 3000
// events.
void KeyLatency() {
    StampingPort port;
    port.Open("");
    ZocToviMsg::SetCommPort(&port);
    ZocToviMsg::Initialize();
    // The hooks report success for capture and grab, and report every key as down, so HandleEvent
    // acts as if input were really captured.
    ZocHidCapture::GetIo().setMouseCaptured = [](bool) { return true; };
    ZocHidCapture::GetIo().setKeyboardGrabbed = [](bool) { return true; };
    ZocHidCapture::GetIo().isKeyDown = [](int) { return true; };
    ZocGlobals::hidCaptureActive = true;
    ZocGlobals::toviConnected = true; // reports are sent only to a connected Tovi

    // One Keyboard frame: preamble, head, 8-byte body, checksum, postamble.
    std::vector<double> us;
    for (int i = 0; i < 3000; ++i) {
        SDL_Event event{};
        event.type = (i % 2 == 0) ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = SDL_SCANCODE_A;
        const uint64_t before = port.writtenBytes;
        const auto start = Clock::now();
        ZocHidCapture::HandleEvent(event);
        // Wait for the output thread to write the whole frame (ring empty).
        while (ZocToviMsg::GetOutput().GetUsed() > 0 || port.writtenBytes == before)
            std::this_thread::yield();
        // The frame may go out in more than one write: wait for the writes to stop.
        auto last = port.lastWrite.load();
        // Settles after 50 sleeps of 20 us with no new write, about 1 ms of quiet; any new write
        // restarts the count, so last ends as the final write's stamp.
        for (int spin = 0; spin < 50; ++spin) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (port.lastWrite.load() != last) {
                last = port.lastWrite.load();
                spin = 0;
            }
        }
        // The latency runs from just before HandleEvent to the last write's stamp, so the quiet
        // wait that follows is not counted.
        us.push_back(std::chrono::duration<double, std::micro>(last - start).count());
        port.Reset();
    }
    ZocGlobals::hidCaptureActive = false;
    ZocGlobals::toviConnected = false;
    ZocHidCapture::Reset();
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocToviMsg::SetCommPort(nullptr);
    std::printf(
        "key press -> Keyboard frame written: median %.1f us, p99 %.1f us, max %.1f us (%zu presses)\n",
        Percentile(us, 0.5), Percentile(us, 0.99), Percentile(us, 1.0), us.size());
}

// A port as fast as a 2000000-baud line that notes when each Keyboard frame
// has been written whole.
class PacedStampingPort : public FakeCommPort {
public:
    // Models the line: mLineFree is when the line next goes idle. Each write adds its transfer
    // time at 10 bits per byte, so 20 bytes adds 20*10/2000000 s = 100 us. The call then sleeps
    // until that time, holding back the writer as a real line would.
    int Write(const void* bytes, int length) override {
        const auto now = Clock::now();
        // A line idle for up to 2 ms keeps its old free time, which credits that idle time to the
        // next bytes; after a longer idle, the schedule restarts from now.
        if (mLineFree < now - std::chrono::milliseconds(2))
            mLineFree = now;
        mLineFree += std::chrono::nanoseconds(uint64_t(length) * 10'000'000'000ULL / 2000000);
        std::this_thread::sleep_until(mLineFree);
        (void)mParser.Push(bytes, size_t(length));
        ZoMsg::Head head;
        std::vector<uint8_t> body;
        // The bytes are parsed back into messages, so a Keyboard frame is stamped only once its
        // last byte has passed the paced line.
        while (mParser.PopMessage(head, body)) {
            if (head.type == ZoMsg::ToU16(ZoMsg::Type::Keyboard)) {
                keyboardAt = Clock::now();
                ++keyboardFrames;
            } else if (head.type == ZoMsg::ToU16(ZoMsg::Type::VCommData)) {
                // The first two body bytes are read as a little-endian data length; bytes 0x00
                // 0x04 give 1024. A body shorter than 4 bytes adds 0.
                bulkBytes += uint64_t(body.size() >= 4 ? body[0] | body[1] << 8 : 0);
            }
        }
        return length;
    }
    std::atomic<uint64_t> keyboardFrames{0}, bulkBytes{0};
    std::atomic<Clock::time_point> keyboardAt{};

private:
    Clock::time_point mLineFree{};
    ZoMsgInBuffer mParser;
};

// Takes the same figure while a writer thread pushes 1 MiB into the virtual serial port, so
// Keyboard frames share the paced line with VCommData traffic.
void KeyLatencyUnderBulk() {
    PacedStampingPort port;
    port.Open("");
    ZocToviMsg::SetCommPort(&port);
    ZocToviMsg::Initialize();
    ZocGlobals::toviConnected = true;
    ZocHidCapture::GetIo().isKeyDown = [](int) { return true; };
    ZocGlobals::hidCaptureActive = true;
    std::unique_ptr<ZocVirtualCommPortI> bridge(ZocVirtualCommPortI::CreateInstance());
    // Opens the bridge's device node as an ordinary file; O_NOCTTY keeps it from becoming this
    // process's controlling terminal.
    const int slave = bridge->Open() ? open(bridge->GetDevice().c_str(), O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        std::printf("the virtual serial port did not open\n");
        return;
    }
    constexpr size_t kBulk = size_t(1) << 20;
    std::atomic<size_t> written{0};
    const auto start = Clock::now();
    std::thread writer([&] {
        std::vector<char> block(4096, 'x');
        while (written < kBulk) {
            // Each write is at most one 4096-byte block and never goes past 1 MiB in total; a
            // failed or zero-length write ends the writer early.
            const ssize_t n = write(slave, block.data(), std::min(block.size(), kBulk - written));
            if (n <= 0)
                break;
            written += size_t(n);
        }
    });
    // Typing starts only once 64 KiB has gone in, or after 10 s, so bulk traffic is already under
    // way.
    while (written < 64 * 1024 && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<double> us;
    for (int i = 0; i < 400; ++i) {
        SDL_Event event{};
        event.type = (i % 2 == 0) ? SDL_KEYDOWN : SDL_KEYUP;
        // Cycles through A to Z, pressing and then releasing each letter; i/2 selects the letter.
        event.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + (i / 2) % 26);
        const uint64_t before = port.keyboardFrames;
        const auto pressed = Clock::now();
        ZocHidCapture::HandleEvent(event);
        // Waits up to 5 s per press for the Keyboard frame counter to move.
        while (port.keyboardFrames == before && Clock::now() - pressed < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        us.push_back(std::chrono::duration<double, std::micro>(port.keyboardAt.load() - pressed).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // fast typing, 50 keys a second
    }
    // Read before the join: true means the writer had not finished its 1 MiB when typing ended, so
    // every press met bulk traffic.
    const bool bulkFlowing = written < kBulk;
    writer.join();
    // Waits, up to 60 s after the start, until all the bulk data has reached the paced port;
    // seconds then covers the whole transfer.
    while (port.bulkBytes < kBulk && Clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(slave);
    bridge->Close();
    ZocKeySender::WaitIdle();
    ZocGlobals::hidCaptureActive = false;
    ZocGlobals::toviConnected = false;
    ZocHidCapture::Reset();
    ZocToviMsg::Shutdown();
    ZocToviMsg::WaitShutdown();
    ZocToviMsg::SetCommPort(nullptr);
    std::printf("key press -> Keyboard frame written while 1 MiB flows through the virtual serial port "
                "(2000000 baud): median %.0f us, p99 %.0f us, max %.0f us (%zu reports, %llu arrived; "
                "bulk %s the whole time, %llu bytes through in %.1f s)\n",
                Percentile(us, 0.5), Percentile(us, 0.99), Percentile(us, 1.0), us.size(),
                static_cast<unsigned long long>(port.keyboardFrames.load()),
                bulkFlowing ? "flowing" : "NOT flowing",
                static_cast<unsigned long long>(port.bulkBytes.load()), seconds);
}

// CPU seconds of every thread of this process, by thread name; the
// renderer's own threads (llvmpipe-0, -1 ...) as one.
std::map<std::string, double> ThreadCpu() {
    std::map<std::string, double> cpu;
    for (const auto& [name, seconds] : ZotBenchThreads::Cpu())
        cpu[name.rfind("llvmpipe", 0) == 0 ? "llvmpipe (renderer)" : name] += seconds;
    return cpu;
}

// How soon the main loop's wait returns after another thread pushes an event
// (as the capture thread does for each converted frame): the program's wait
// next to SDL's own timed wait, 250 pushes each, 17 ms apart, nothing else
// happening. Thread CPU time is not involved: wall-clock figures.
void WakeLatency() {
    // Registers a fresh user event type; SDL returns (uint32_t)-1 when no types are left, and the
    // test is then skipped.
    const uint32_t type = SDL_RegisterEvents(1);
    if (type == uint32_t(-1))
        return;
    // Runs two passes with the same pusher and timeout: first the program's ZomEventWait, then
    // SDL's own wait.
    for (bool ours : {true, false}) {
        // Events left over from the previous pass are discarded so that they are not timed.
        SDL_FlushEvent(type);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> pushedNs{0};
        std::thread pusher([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(17));
                SDL_Event event;
                SDL_zero(event);
                event.type = type;
                // Stamped just before the push; the reader subtracts this value from its own
                // reading of the same clock.
                pushedNs =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                        .count();
                if (ours)
                    ZomEventWait::Push(event);
                else
                    SDL_PushEvent(&event);
            }
        });
        std::vector<double> us;
        while (us.size() < 250) {
            SDL_Event event;
            // Drains every queued event; pushedNs of 0 means nothing has been pushed yet. Only the
            // newest push time is kept, so an event read after a second push is timed from that
            // second push.
            while (SDL_PollEvent(&event))
                if (event.type == type && pushedNs.load() != 0)
                    us.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            Clock::now().time_since_epoch())
                                            .count() -
                                        pushedNs.load()) /
                                 1000.0);
            if (ours)
                ZomEventWait::Wait(5);
            else
                SDL_WaitEventTimeout(nullptr, 5);
        }
        stop = true;
        pusher.join();
        std::printf(
            "  wake after a push from another thread (%s): median %.0f us, p99 %.0f us, max %.0f us\n",
            ours ? "the program's wait" : "SDL_WaitEventTimeout", Percentile(us, 0.5), Percentile(us, 0.99),
            Percentile(us, 1.0));
    }
}

// Starts the whole program in this process against a simulator, or against the caller's devices.
// It waits for 60 shown frames, then runs the main loop for the given seconds. It reports frame,
// latency, CPU and allocation figures as differences across that run.
int Streaming(int seconds) {
    // ZT_DRIVE_BENCH_DEVICES=FOLDER: the Tovi comes through the devices the
    // caller set up (the umockdev test bed: the V4L2 camera path) rather than
    // a simulator of our own; FOLDER holds the program's data.
    const char* devices = std::getenv("ZT_DRIVE_BENCH_DEVICES");
    // Constructed even when the caller's devices are used; never started, it has no child to stop
    // when the destructor runs.
    ZotBenchSim sim(ZT_TOVI_SIM, "drive-bench");
    fs::path folder;
    if (devices && *devices) {
        folder = devices;
    } else {
        if (!sim.Start("1920x1080@60")) {
            std::printf("tovi-sim did not start\n");
            return 1;
        }
        folder = sim.Dir();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    // Data files and the session bus address both point inside the folder, so start-up does not
    // use the user's own data folder; the bus address names a socket path inside the folder.
    fs::create_directories(folder / "data");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    const std::string bus = "unix:path=" + (folder / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (!ZocApplication::InitializeFrameworks() || !ZocApplication::InitializeApplication() ||
        !ZocApplication::CreateMainWindow()) {
        std::printf("the program did not start\n");
        return 1;
    }
    // Set after start-up so that the loop connects on its own and asks for 60 Hz.
    ZocSettings::Instance().general.autoConnect = true;
    ZocSettings::Instance().device.video.refreshRate = 60;

    // Connected and showing frames.
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    // Warm-up: the loop runs until 60 frames have been shown, or 30 s have passed; ResetStats
    // below then drops these frames from the figures.
    while (ZocVideoPanel::GetStats().framesShown < 60 && Clock::now() < give_up)
        ZocApplication::RunLoopIteration();
    if (ZocVideoPanel::GetStats().framesShown < 60) {
        std::printf("no frames shown within 30 s\n");
        return 1;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(ZocGlobals::window, &ww, &wh);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(ZocGlobals::renderer, &info);

    ZocVideoPanel::ResetStats();
    // These readings before the run are mirrored in reverse order after it, so both sets bracket
    // the same measured loop.
    const auto cpu0 = ThreadCpu();
    const AllocationCounts threadAlloc0 = ThreadAllocationSnapshot();
    const double main0 = ZotBenchThreads::CallerCpu();
    const uint64_t alloc0 = g_allocations;
    const uint64_t mainAlloc0 = t_allocations;
    // Tracing is armed only here, so its 40 stacks come from the measured loop and not from
    // start-up.
    if (const char* trace = std::getenv("ZT_TRACE_ALLOC")) {
        g_traceMainOnly = std::string(trace) == "main";
        g_traceLeft = 40;
    }
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end)
        ZocApplication::RunLoopIteration();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double mainCpu = ZotBenchThreads::CallerCpu() - main0;
    const uint64_t allocations = g_allocations - alloc0;
    const uint64_t mainAllocations = t_allocations - mainAlloc0;
    // Tracing is disarmed before the readings after the run, so their own allocations print
    // nothing.
    g_traceLeft = 0;
    const AllocationCounts threadAlloc1 = ThreadAllocationSnapshot();
    const auto cpu1 = ThreadCpu();
    const ZocVideoPanel::Stats& stats = ZocVideoPanel::GetStats();

    // Once more samples were recorded than the arrays hold, only kLatencySamples entries are
    // valid; n bounds every stage array the same way.
    const uint64_t n = std::min<uint64_t>(stats.latencyCount, ZocVideoPanel::Stats::kLatencySamples);
    auto milliseconds = [n](const uint32_t* us) {
        std::vector<double> ms;
        for (uint64_t i = 0; i < n; ++i)
            ms.push_back(us[i] / 1000.0);
        return ms;
    };
    const std::vector<double> latencyMs = milliseconds(stats.latencyUs);
    const double shown = double(stats.framesShown);
    const char* rasteriserThreads = std::getenv("LP_NUM_THREADS");
    std::printf(
        "streaming 1080p60%s into a %dx%d window (renderer %s, software rasteriser threads %s), %.1f s:\n",
        devices && *devices ? " from the V4L2 camera" : "", ww, wh, info.name,
        rasteriserThreads ? rasteriserThreads : "default", wall);
    std::printf(
        "  frames shown per second: %.1f; passed over: %llu; uploaded while a newer one waited: %llu\n",
        shown / wall, (unsigned long long)stats.framesSkipped, (unsigned long long)stats.staleUploads);
    std::printf("  publication -> present: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0));
    std::printf("    stages from publication (median / p99 ms):");
    const std::pair<const char*, const uint32_t*> stages[] = {{"converted", stats.convertedUs},
                                                              {"taken by the main thread", stats.pickedUs},
                                                              {"uploaded", stats.uploadedUs},
                                                              {"presented", stats.latencyUs}};
    for (const auto& [name, us] : stages) {
        const std::vector<double> ms = milliseconds(us);
        std::printf(" %s %.2f / %.2f;", name, Percentile(ms, 0.5), Percentile(ms, 0.99));
    }
    double loads[3] = {};
    // getloadavg returns how many averages it filled; the line is printed only when all three were
    // filled, though it shows just two.
    if (getloadavg(loads, 3) == 3)
        std::printf("\n  load average during the run: %.2f (1 min), %.2f (5 min)", loads[0], loads[1]);
    std::printf("\n");
    std::printf("  main thread CPU: %.2f ms per shown frame (%.0f%% of a core)\n",
                shown > 0 ? mainCpu * 1000 / shown : 0, mainCpu * 100 / wall);
    double total = 0;
    std::map<std::string, double> delta;
    // Threads that started during the run have no earlier reading and count from 0; threads that
    // ended before cpu1 was read drop out.
    for (const auto& [name, value] : cpu1) {
        const auto it = cpu0.find(name);
        delta[name] = value - (it == cpu0.end() ? 0 : it->second);
        total += delta[name];
    }
    std::printf("  process CPU: %.0f%% of a core; by thread:", total * 100 / wall);
    // Threads under 0.5% of a core are left out of the list but still count in the total.
    for (const auto& [name, value] : delta)
        if (value * 100 / wall >= 0.5)
            std::printf(" %s %.0f%%", name.c_str(), value * 100 / wall);
    // CPU time per frame hardly depends on the machine's other load.
    if (shown > 0)
        std::printf("\n  CPU per shown frame: process %.2f ms, renderer threads %.2f ms",
                    total * 1000 / shown, delta["llvmpipe (renderer)"] * 1000 / shown);
    std::printf("\n  C++ allocations per shown frame: main thread %.2f, whole process %.2f (%llu in all)\n",
                shown > 0 ? double(mainAllocations) / shown : 0, shown > 0 ? double(allocations) / shown : 0,
                (unsigned long long)allocations);
    std::printf("  allocations by thread:");
    bool anyThread = false;
    for (const auto& [name, count] : ThreadAllocationsBetween(threadAlloc0, threadAlloc1)) {
        std::printf(" %s %llu", name.c_str(), (unsigned long long)count);
        anyThread = true;
    }
    std::printf(anyThread ? "\n" : " none\n");

    ZocServices::Stop();
    WakeLatency();
    ZocApplication::ShutdownUserInterface();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    // Marks this thread for the ZT_TRACE_ALLOC=main filter before any benchmark runs.
    t_isMain = true;
    // Run length in seconds, 10 by default; anything below 1 is raised to 1, including text that
    // atoi reads as 0.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    KeyLatency();
    KeyLatencyUnderBulk();
    return Streaming(seconds);
}
