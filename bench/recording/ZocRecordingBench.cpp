// Recording from tovi-sim through the real extension: the session's capture
// loop on its own thread (audio, video, the pause at the refresh rate) while
// ZocAvRecorder records for kRunSeconds. Reported: frames the capture
// delivered, frames the encoder was handed, frames dropped by the recorder's
// ring (target 0 at 1080p30), CPU of the encoder threads (seconds of CPU per
// second, i.e. cores) and the file size per minute of recording.
#include "app/ZocSettings.h"
#include "bench/common/ZotBenchSim.h"
#include "bench/common/ZotBenchThreads.h"
#include "device/transport/ZocToviDevice.h"
#include "media/ZocAudioCaptureI.h"
#include "media/ZocAvRecorder.h"
#include "media/ZocVideoCaptureI.h"
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimFrameRenderer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr int kRunSeconds = 20;

struct Counter {
    std::atomic<uint64_t> frames{0};
    static void OnFrame(void* self, const ZomCameraFrame&, uint64_t, uint64_t) {
        ++static_cast<Counter*>(self)->frames;
    }
};

void RecordAt(benchmark::State& state, const char* mode, int refreshRate) {
    ZotBenchSim sim(ZT_TOVI_SIM, "recording-bench");
    if (!sim.Start(mode)) {
        state.SkipWithError("tovi-sim did not start");
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_AUDIO);
    ZocSettings::Instance().device.video.refreshRate = refreshRate;
    auto video = ZocVideoCaptureI::CreateInstance();
    auto audio = ZocAudioCaptureI::CreateInstance();
    ZocCaptureResponse opened = video->Open(sim.Id());
    if (!opened.success) {
        state.SkipWithError(("camera: " + opened.message).c_str());
        return;
    }
    const bool withAudio = audio->Open(sim.Id()).success;
    fs::path out = sim.Dir() / "videos";
    fs::create_directories(out);
    ZocSettings::Instance().path.videosFolder = out.string();
    ZocAvRecorder::Initialize(ZT_AVRECORDER_LIB);
    ZocAvRecorder::SetCaptures(video.get(), audio.get());
    Counter counter;
    video->RegisterConsumer(&Counter::OnFrame, &counter);

    std::atomic<bool> stop{false};
    std::thread capture([&] {
        pthread_setname_np(pthread_self(), "zt-capture");
        while (!stop) {
            audio->DoCapture();
            video->DoCapture();
            std::this_thread::sleep_for(
                std::chrono::milliseconds(ZocToviDevice::GetCaptureSleepMs(refreshRate)));
        }
    });
    // The target's console scrolls throughout: a line typed four times a second.
    std::thread typist([&] {
        std::string command =
            std::string(ZT_TOVI_SIM) + " ctl --runtime-dir '" + sim.Dir().string() +
            "' type 'ls -l /usr/lib/x86_64-linux-gnu | sort -k5 -n | tail -40\n' >/dev/null 2>&1";
        while (!stop) {
            if (std::system(command.c_str()) != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the stream settles

    double wall = 0;
    uint64_t delivered = 0;
    std::map<std::string, double> before, after, delayBefore, delayAfter;
    for (auto _ : state) {
        before = ZotBenchThreads::Cpu();
        delayBefore = ZotBenchThreads::RunDelay();
        uint64_t framesBefore = counter.frames;
        const auto start = std::chrono::steady_clock::now();
        if (!ZocAvRecorder::Start()) {
            state.SkipWithError("recording did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(kRunSeconds));
        // Sampled while the encoder threads still exist (Stop ends them).
        after = ZotBenchThreads::Cpu();
        delayAfter = ZotBenchThreads::RunDelay();
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        delivered = counter.frames - framesBefore;
        ZocAvRecorder::Stop();
    }
    stop = true;
    capture.join();
    typist.join();
    ZocAvRecorder::Stats stats = ZocAvRecorder::GetStats();
    ZocAvRecorder::Finalize();
    ZocAvRecorder::SetCaptures(nullptr, nullptr);
    audio->Close();
    video->Close(false);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(out))
        bytes += entry.file_size();
    auto cores = [&](const std::string& prefix) {
        double sum = 0;
        for (const auto& [name, seconds] : after)
            if (name.rfind(prefix, 0) == 0)
                sum += seconds - before[name];
        return wall > 0 ? sum / wall : 0;
    };
    state.counters["delivered_fps"] = double(delivered) / wall;
    state.counters["written"] = double(stats.framesWritten);
    state.counters["dropped"] = double(stats.framesDropped);
    state.counters["mismatched"] = double(stats.framesMismatched);
    state.counters["cpu_encoder"] = cores("avrec-encoder"); // x264's worker threads
    state.counters["cpu_video"] = cores("avrec-video");     // encode calls, muxing
    state.counters["cpu_audio"] = cores("avrec-audio");
    state.counters["cpu_sender"] = cores("zt-rec-sender"); // pixel conversion
    state.counters["cpu_capture"] = cores("zt-capture");
    // Share of the time the sender and the capture thread were runnable
    // but waited for a CPU (a loaded machine drops frames this way).
    state.counters["wait_sender"] =
        wall > 0 ? (delayAfter["zt-rec-sender"] - delayBefore["zt-rec-sender"]) / wall : 0;
    state.counters["wait_capture"] =
        wall > 0 ? (delayAfter["zt-capture"] - delayBefore["zt-capture"]) / wall : 0;
    state.counters["MB_per_min"] = wall > 0 ? double(bytes) / 1e6 * 60 / wall : 0;
    state.counters["audio"] = withAudio ? 1 : 0;
}

// The extension alone, fed as fast as it takes them: 1080p frames of a
// console that scrolls a line every frame. Reported: frames encoded per
// second and the process's CPU per frame (all encoder threads), a figure
// that holds on a machine shared with other work.
void BM_Encode1080p(benchmark::State& state) {
    ZotSimConsole console;
    ZotSimFrameRenderer renderer;
    renderer.Configure(1920, 1080, 1, console, "bench");
    std::vector<uint8_t> frame(size_t(renderer.GetPitch()) * 1080);
    auto lib = ZotExtensionLib<ZotAvRecorderI>::Load(ZT_AVRECORDER_LIB, nullptr);
    if (!lib) {
        state.SkipWithError("no recorder extension");
        return;
    }
    fs::path dir = fs::temp_directory_path() / ("zt-encode-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const int fps = int(state.range(0));
    ZotAvRecorderI::AudioParams audio{};
    ZotAvRecorderI::VideoParams video{ZotAvRecorderI::VideoParams::Yuy2, 1920, 1080, fps};
    constexpr int kFrames = 300;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        std::unique_ptr<ZotAvRecorderI::OpenResult> result(
            lib->Instance()->Open((dir / "clip").c_str(), &audio, &video));
        if (!result || !result->ok) {
            state.SkipWithError("open failed");
            break;
        }
        timespec c0{}, c1{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            std::string line = "line " + std::to_string(i) + ": drwxr-xr-x 2 root root 4096 Dec 12 14:40 lib";
            for (char c : line)
                console.PutChar(c);
            console.Enter();
            renderer.UpdateConsole(console);
            renderer.RenderFrame(frame.data(), 0, uint64_t(i), 100 + i, 100);
            lib->Instance()->WriteVideoFrame(frame.data(), uint64_t(i) * 1'000'000'000ull / uint64_t(fps),
                                             1'000'000'000ull / uint64_t(fps));
        }
        lib->Instance()->Close();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        cpu += double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) * 1e-9;
    }
    std::error_code ec;
    state.counters["encode_fps"] = wall > 0 ? kFrames / wall : 0;
    state.counters["cpu_ms_per_frame"] = cpu * 1000 / kFrames;
    state.counters["MB_per_min"] =
        double(fs::file_size(dir / "clip.mp4", ec)) / 1e6 * 60 / (double(kFrames) / fps);
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_Encode1080p)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Record1080p30(benchmark::State& state) {
    RecordAt(state, "1920x1080@30", 30);
}
void BM_Record1080p60(benchmark::State& state) {
    RecordAt(state, "1920x1080@60", 60);
}
BENCHMARK(BM_Record1080p30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Record1080p60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
