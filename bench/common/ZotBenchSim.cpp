/*
 * Runs one tovi-sim child process for a benchmark, in a private folder under the temporary
 * directory named by the tag and this process's id. Start creates that folder and forks. The child
 * execs the simulator with the folder as its runtime directory. The parent then polls the folder's
 * devices subfolder for a .json entry, whose stem becomes the id, and exports ZT_SIM_REGISTRY only
 * after that. The destructor stops and reaps the child, then deletes the folder.
 */
#include "bench/common/ZotBenchSim.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

ZotBenchSim::ZotBenchSim(std::string program, const std::string& tag) : mProgram(std::move(program)) {
    mDir = fs::temp_directory_path() / ("zt-" + tag + "-" + std::to_string(getpid()));
}

ZotBenchSim::~ZotBenchSim() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(mDir, ec);
}

bool ZotBenchSim::Start(const char* videoMode) {
    std::error_code ec;
    fs::create_directories(mDir, ec);
    fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec)
        return false;
    // Flushed before fork so that buffered output is not written twice, once by each process.
    std::fflush(stdout);
    mPid = fork();
    if (mPid < 0)
        return false;
    if (mPid == 0) {
        // A benchmark that crashes must not leave the simulator running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        execl(mProgram.c_str(), mProgram.c_str(), "--runtime-dir", mDir.c_str(), "--video", videoMode,
              nullptr);
        _exit(127);
    }
    for (int i = 0; i < 100 && mId.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& entry : fs::directory_iterator(mDir / "devices", ec))
            if (entry.path().extension() == ".json")
                mId = entry.path().stem().string();
    }
    if (mId.empty())
        return false;
    setenv("ZT_SIM_REGISTRY", mDir.c_str(), 1);
    return true;
}
