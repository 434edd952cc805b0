// Discovery's cost of the simulated-Tovi registry: List() on an empty folder
// and on one holding 10,000 stale entries (processes long gone), once the
// folder has settled (the case of an idle application, which lists the
// registry about three times a second: serial ports, cameras, audio inputs),
// and the first scan that reads every entry.
#include "platform/linux/ZomSimDeviceRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A private registry folder with `count` stale entries, its time set in the past.
fs::path MakeRegistry(int count) {
    fs::path base = fs::temp_directory_path() /
                    ("zt-registry-bench-" + std::to_string(getpid()) + "-" + std::to_string(count));
    fs::remove_all(base);
    fs::create_directories(base / "devices");
    fs::permissions(base, fs::perms::owner_all);
    fs::permissions(base / "devices", fs::perms::owner_all);
    for (int i = 0; i < count; ++i) {
        const std::string id = "S" + std::to_string(i);
        std::ofstream(base / "devices" / (id + ".json"))
            << R"({"format":1,"id":")" << id
            << R"(","pid":999999999,"exe":"tovi-sim","start":1,"serial":"/dev/pts/999"})";
        fs::permissions(base / "devices" / (id + ".json"), fs::perms::owner_read | fs::perms::owner_write);
    }
    timespec past[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    utimensat(AT_FDCWD, (base / "devices").c_str(), past, 0);
    return base;
}

void ListSettled(benchmark::State& state) {
    const fs::path base = MakeRegistry(int(state.range(0)));
    setenv("ZT_SIM_REGISTRY", base.c_str(), 1);
    ZomSimDeviceRegistry::List(); // the first scan
    for (auto _ : state)
        benchmark::DoNotOptimize(ZomSimDeviceRegistry::List());
    unsetenv("ZT_SIM_REGISTRY");
    fs::remove_all(base);
}
BENCHMARK(ListSettled)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

void FirstScan(benchmark::State& state) {
    const fs::path base = MakeRegistry(int(state.range(0)));
    for (auto _ : state) {
        // Another folder each time defeats the cache: every entry is read.
        setenv("ZT_SIM_REGISTRY", (state.iterations() % 2) ? base.c_str() : (base.string() + "/").c_str(), 1);
        benchmark::DoNotOptimize(ZomSimDeviceRegistry::List());
    }
    unsetenv("ZT_SIM_REGISTRY");
    fs::remove_all(base);
}
BENCHMARK(FirstScan)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(6);
} // namespace
