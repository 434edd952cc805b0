#pragma once
#include <map>
#include <string>

// What this process's threads used, read from /proc/self/task, summed by
// thread name (threads of one name, such as a pool's, add up).
class ZotBenchThreads {
public:
    // CPU seconds (user + system) of every thread so far.
    static std::map<std::string, double> Cpu();
    // Seconds every thread spent runnable but waiting for a CPU (a loaded
    // machine delays work this way).
    static std::map<std::string, double> RunDelay();
    // CPU seconds of the calling thread.
    static double CallerCpu();
};
