// Copy speed of zt-vdisk (and the engine) against mcopy on a 33 MiB FAT32
// image as the application creates it: a 10 MiB file in and out, and a tree
// of 2000 small files in.
#include "vdisk/fatfs/ZotFatFileMedia.h"
#include "vdisk/fatfs/ZotFatFs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Created once when the program starts, under /tmp, so every path below lives in a new directory
// for each run of the benchmark.
const std::string kDir = [] {
    char tmpl[] = "/tmp/zt-fat-bench-XXXXXX";
    return std::string(mkdtemp(tmpl));
}();
const std::string kImage = kDir + "/v.img";
const std::string kBig = kDir + "/big.bin";
const std::string kTree = kDir + "/tree";
// The @@ suffix tells mtools that the FAT filesystem starts 32256 bytes into the image file rather
// than at byte 0.
const std::string kMtoolsImage = "-i " + kImage + "@@32256";

void Sh(const std::string& cmd) {
    // Output of each command is discarded, so only commands that exit nonzero are reported. A
    // failed command is still timed and still counted as processed bytes.
    std::string full = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + cmd + " >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

void FreshImage() {
    // --force lets the tool replace the image from the previous iteration, so each timed copy
    // starts on an empty filesystem.
    Sh(std::string(ZT_VDISK_TOOL) + " create " + kImage + " --force");
}

void Prepare() {
    // Every benchmark calls Prepare, but the source files are written only on the first call in
    // the process.
    static bool done = false;
    if (done)
        return;
    done = true;
    // A fixed seed makes the big file and the small files the same bytes on every run.
    std::mt19937 rng(1);
    std::vector<char> data(10 << 20);
    for (auto& c : data)
        c = char(rng());
    std::ofstream(kBig, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    // 2000 files of 1-4 KiB in 20 folders.
    for (int d = 0; d < 20; ++d) {
        std::string dir = kTree + "/folder " + std::to_string(d);
        Sh("mkdir -p '" + dir + "'");
        for (int f = 0; f < 100; ++f) {
            std::ofstream out(dir + "/small file " + std::to_string(f) + ".txt", std::ios::binary);
            // Small file f is a slice of the random data starting at f * 4096, with length 1024 +
            // (f * 37) % 3072, which is 1024 to 4095 bytes. For example, f = 99 gives 1024 + 591 =
            // 1615 bytes.
            out.write(data.data() + f * 4096, 1024 + (f * 37) % 3072);
        }
    }
}

void BM_PutBig_ZtVdisk(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        // Making a fresh image is kept out of the measured time; only the put itself is timed.
        state.PauseTiming();
        FreshImage();
        state.ResumeTiming();
        Sh(std::string(ZT_VDISK_TOOL) + " put " + kImage + " " + kBig + " /big.bin");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (10 << 20));
}

void BM_PutBig_Mcopy(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        state.PauseTiming();
        FreshImage();
        state.ResumeTiming();
        Sh("mcopy " + kMtoolsImage + " " + kBig + " ::/big.bin");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (10 << 20));
}

void BM_GetBig_ZtVdisk(benchmark::State& state) {
    Prepare();
    // Both get benchmarks read an image filled once by zt-vdisk before the loop, so the two tools
    // read identical contents.
    FreshImage();
    Sh(std::string(ZT_VDISK_TOOL) + " put " + kImage + " " + kBig + " /big.bin");
    for (auto _ : state)
        Sh(std::string(ZT_VDISK_TOOL) + " get " + kImage + " /big.bin " + kDir + "/out.bin");
    state.SetBytesProcessed(int64_t(state.iterations()) * (10 << 20));
}

void BM_GetBig_Mcopy(benchmark::State& state) {
    Prepare();
    FreshImage();
    Sh(std::string(ZT_VDISK_TOOL) + " put " + kImage + " " + kBig + " /big.bin");
    for (auto _ : state)
        Sh("mcopy -n -o " + kMtoolsImage + " ::/big.bin " + kDir + "/out.bin");
    state.SetBytesProcessed(int64_t(state.iterations()) * (10 << 20));
}

// The engine in-process (what the application does), one file at a time.
void BM_PutTree2000_Engine(benchmark::State& state) {
    Prepare();
    // 4096 bytes holds the largest small file, so one read takes a whole file and gcount gives its
    // length.
    std::vector<char> buf(4096);
    for (auto _ : state) {
        state.PauseTiming();
        FreshImage();
        state.ResumeTiming();
        ZotFatFileMedia file;
        file.Open(kImage);
        // The engine must be pointed at this image before f_mount. It is set back to null only
        // after unmounting.
        f_setmedia(file.Media());
        FATFS fs;
        // Once ok is false, both loops stop, so the first failing step ends the copy for that
        // iteration.
        bool ok = f_mount(&fs, "/", 1) == FR_OK;
        for (int d = 0; d < 20 && ok; ++d) {
            std::string folder = "folder " + std::to_string(d);
            ok = f_mkdir(("/" + folder).c_str()) == FR_OK;
            for (int f = 0; f < 100 && ok; ++f) {
                std::string name = "small file " + std::to_string(f) + ".txt";
                std::ifstream in(kTree + "/" + folder + "/" + name, std::ios::binary);
                in.read(buf.data(), std::streamsize(buf.size()));
                FIL fil;
                uint32_t n = 0;
                ok =
                    f_open(&fil, ("/" + folder + "/" + name).c_str(), FA_WRITE | FA_CREATE_ALWAYS) == FR_OK &&
                    f_write(&fil, buf.data(), uint32_t(in.gcount()), &n) == FR_OK && f_close(&fil) == FR_OK;
            }
        }
        (void)f_mount(nullptr, "/", 0);
        f_setmedia(nullptr);
        // The iteration that failed has already been timed; the loop ends there.
        if (!ok) {
            state.SkipWithError("the engine failed a step of the copy");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}

void BM_PutTree2000_Mcopy(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        state.PauseTiming();
        FreshImage();
        state.ResumeTiming();
        // -s copies recursively; the shell expands the glob into the 20 folders.
        Sh("mcopy -s " + kMtoolsImage + " " + kTree + "/* ::/");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}

} // namespace

// Real time is the measure because most of the work runs in child processes started by
// std::system.
BENCHMARK(BM_PutBig_ZtVdisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PutBig_Mcopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetBig_ZtVdisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetBig_Mcopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PutTree2000_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PutTree2000_Mcopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
