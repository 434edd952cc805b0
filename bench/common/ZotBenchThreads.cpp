/*
 * Reads per-thread figures of the running process from Linux's /proc/self/task and from
 * clock_gettime. Each call takes a fresh reading, and callers subtract two readings to get an
 * interval. Cpu and RunDelay walk every task folder and add into a map keyed by thread name. Tasks
 * whose files cannot be read or parsed add nothing.
 */
#include "bench/common/ZotBenchThreads.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::map<std::string, double> ZotBenchThreads::Cpu() {
    std::map<std::string, double> byName;
    // stat reports times in clock ticks, so dividing by the ticks per second gives seconds; for
    // example, 250 ticks at 100 per second is 2.5 s.
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name is in parentheses and may hold blanks; the fields after
        // it start with the state (field 3). utime and stime: 14 and 15.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        byName[line.substr(open + 1, close - open - 1)] += double(utime + stime) / tick;
    }
    return byName;
}

std::map<std::string, double> ZotBenchThreads::RunDelay() {
    std::map<std::string, double> byName;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm"), schedstat(task.path() / "schedstat");
        std::string name;
        std::getline(comm, name);
        unsigned long long onCpu = 0, waiting = 0;
        // schedstat's first two numbers are nanoseconds spent on a CPU and nanoseconds spent
        // waiting on a run queue; only the second is kept.
        if (schedstat >> onCpu >> waiting)
            byName[name] += double(waiting) * 1e-9;
    }
    return byName;
}

double ZotBenchThreads::CallerCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
