// Serving the disk image to tovi-sim through the real protocol: the simulated
// target reads 4 KiB blocks of the volume and writes them back ("disk bench"),
// over the pseudo-terminal unpaced and with --baud 2000000. Prints MB/s, the
// share of the paced line's 200 KB/s, and the application's CPU per request
// (this process serves; the simulator is another process).
#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocCommPort.h"
#include "sim/SimProcess.h"
#include "vdisk/ZocHostDiskImage.h"
#include "vdisk/ZocVirtualDiskTovi.h"

#include <cstdio>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Run(const char* name, std::vector<std::string> simArgs, uint64_t bytes, double lineBytesPerSecond) {
    SimProcess sim;
    simArgs.insert(simArgs.end(), {"--no-video", "--no-audio"});
    sim.Start(simArgs);
    const std::string serial = sim.Entry()["serial"];
    ZocToviMsg::Initialize();
    ZocCommPort port;
    if (!port.Open(serial).success) {
        std::printf("%s: cannot open %s\n", name, serial.c_str());
        return;
    }
    ZocGlobals::toviConnected = true;
    if (!ZocVirtualDisk::Tovi::Mount()) {
        std::printf("%s: mount failed\n", name);
        return;
    }
    const double cpu0 = CpuSeconds();
    const std::string answer = sim.Ctl("disk bench " + std::to_string(bytes));
    const double cpu = CpuSeconds() - cpu0;
    long long readUs = 0, writeUs = 0, requests = 0;
    unsigned long long got = 0;
    if (std::sscanf(answer.c_str(), "read %llu bytes in %lld us, wrote in %lld us, %lld requests", &got,
                    &readUs, &writeUs, &requests) != 4) {
        std::printf("%s: %s", name, answer.c_str());
        return;
    }
    const double readMBs = double(bytes) / double(readUs), writeMBs = double(bytes) / double(writeUs);
    std::printf("%-22s read %7.2f MB/s, write %7.2f MB/s, %lld requests, application CPU %.1f us/request",
                name, readMBs, writeMBs, requests, cpu * 1e6 / double(requests));
    if (lineBytesPerSecond > 0)
        std::printf(", %.0f %% / %.0f %% of the line", 100.0 * readMBs * 1e6 / lineBytesPerSecond,
                    100.0 * writeMBs * 1e6 / lineBytesPerSecond);
    std::printf("\n");
    (void)ZocVirtualDisk::Tovi::UnMount();
    ZocGlobals::toviConnected = false;
    port.Close();
}

} // namespace

int main() {
    AppTestLog::Folder();
    ZocSettings::ResetForTesting();
    char dir[] = "/tmp/zt-serving-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    ZocVirtualDisk::Initialize(dir);
    if (!ZocHostDiskImage::ForceOpen())
        return 1;
    ZocHostDiskImage::Close();
    Run("pty, unpaced", {}, 1u << 20, 0);
    Run("--baud 2000000", {"--baud", "2000000"}, 256u << 10, 200000.0);
    std::filesystem::remove_all(dir);
    return 0;
}
