/*
 * Picks a thread count for the software rasteriser and exports it through LP_NUM_THREADS before
 * the driver loads, leaving any value the user already set.
 */
#include "platform/linux/ZomSoftwareRasteriser.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
constexpr const char* kThreadsVariable = "LP_NUM_THREADS";
constexpr int kMaxThreads = 16; // the driver's own limit
} // namespace

int ZomSoftwareRasteriser::ThreadCount(unsigned processors) {
    if (processors == 0)
        return 0;
    // 3 processors give min(3, 8) * 2 = 6 threads; 12 give min(12, 8) * 2 = 16.
    return int(std::min<unsigned>(processors, kMaxThreads / 2) * 2);
}

void ZomSoftwareRasteriser::Prepare() {
    if (std::getenv(kThreadsVariable))
        return;
    if (const int threads = ThreadCount(std::thread::hardware_concurrency()); threads > 0)
        setenv(kThreadsVariable, std::to_string(threads).c_str(), 0);
}
