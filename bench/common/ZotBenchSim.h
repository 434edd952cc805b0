#pragma once
#include <filesystem>
#include <string>
#include <sys/types.h>

// One tovi-sim process for a benchmark, in a private registry folder that is
// removed with the object; ZT_SIM_REGISTRY points at it once it started, so
// the program's discovery finds this simulator only.
class ZotBenchSim {
public:
    // `program`: tovi-sim's path; `tag` names the folder (one per process).
    ZotBenchSim(std::string program, const std::string& tag);
    ~ZotBenchSim();
    ZotBenchSim(const ZotBenchSim&) = delete;
    ZotBenchSim& operator=(const ZotBenchSim&) = delete;

    // Starts it streaming `videoMode` ("1920x1080@60") and waits up to 10 s
    // for its registry entry. False when it did not come up.
    bool Start(const char* videoMode);

    const std::filesystem::path& Dir() const { return mDir; }
    // The simulated Tovi's id (its registry entry's name).
    const std::string& Id() const { return mId; }

private:
    std::string mProgram;
    std::filesystem::path mDir;
    std::string mId;
    pid_t mPid = -1;
};
