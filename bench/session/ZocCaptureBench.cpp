// The session's capture path with tovi-sim streaming 1080p60: the capture
// loop's steps (audio, then video, then the pause the session takes at the
// configured refresh rate) for a few seconds, one consumer counting frames.
// Reported: frames delivered per second, gaps (frames the consumer never
// saw), the simulator's own rate over the same time, and the CPU time of the
// capture steps per delivered frame (target: 60 frames per second, no gaps).
#include "bench/common/ZotBenchSim.h"
#include "bench/common/ZotBenchThreads.h"
#include "device/transport/ZocToviDevice.h"
#include "media/ZocAudioCaptureI.h"
#include "media/ZocVideoCaptureI.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr int kRunSeconds = 5;

struct FrameCounter {
    uint64_t frames = 0;
    uint64_t gaps = 0;   // places where frames were skipped
    uint64_t missed = 0; // frames skipped in all
    uint64_t first = 0, last = 0;

    static void OnFrame(void* self, const ZomCameraFrame& frame, uint64_t, uint64_t) {
        auto& c = *static_cast<FrameCounter*>(self);
        if (c.frames == 0)
            c.first = frame.sequence;
        else if (frame.sequence > c.last + 1) {
            ++c.gaps;
            c.missed += frame.sequence - c.last - 1;
        }
        c.last = frame.sequence;
        ++c.frames;
    }
};

void CaptureAt(benchmark::State& state, const char* mode, int refreshRate) {
    ZotBenchSim sim(ZT_TOVI_SIM, "session-bench");
    if (!sim.Start(mode)) {
        state.SkipWithError("tovi-sim did not start");
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_AUDIO);
    auto video = ZocVideoCaptureI::CreateInstance();
    auto audio = ZocAudioCaptureI::CreateInstance();
    ZocCaptureResponse opened = video->Open(sim.Id());
    if (!opened.success) {
        state.SkipWithError(("camera: " + opened.message).c_str());
        return;
    }
    const bool withAudio = audio->Open(sim.Id()).success;
    FrameCounter counter;
    video->RegisterConsumer(&FrameCounter::OnFrame, &counter);

    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(kRunSeconds);
        while (std::chrono::steady_clock::now() < end) {
            const double before = ZotBenchThreads::CallerCpu();
            audio->DoCapture();
            video->DoCapture();
            cpu += ZotBenchThreads::CallerCpu() - before;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(ZocToviDevice::GetCaptureSleepMs(refreshRate)));
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    audio->Close();
    video->Close(false);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    const double frames = double(counter.frames);
    state.counters["delivered_fps"] = frames / wall;
    state.counters["sim_fps"] = frames > 0 ? double(counter.last - counter.first + 1) / wall : 0;
    state.counters["gaps"] = double(counter.gaps);
    state.counters["missed_frames"] = double(counter.missed);
    state.counters["cpu_us_per_frame"] = frames > 0 ? cpu * 1e6 / frames : 0;
    state.counters["audio"] = withAudio ? 1 : 0;
}

void BM_Capture1080p60(benchmark::State& state) {
    CaptureAt(state, "1920x1080@60", 60);
}
BENCHMARK(BM_Capture1080p60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
