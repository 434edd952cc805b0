#pragma once
#include <string>
#include <sys/types.h>

// One running program per data folder: an advisory lock on a file in the
// folder, held while the object lives (the system drops it when the process
// ends, however it ends). The file holds the holder's process id.
class ZocInstanceLock {
public:
    enum class Result {
        Acquired,    // this process is the only instance
        HeldByOther, // another process holds the lock: OtherPid() names it (0 when unknown)
        Unavailable, // the lock file cannot be used: Error() tells why
    };

    ZocInstanceLock() = default;
    ~ZocInstanceLock();
    ZocInstanceLock(const ZocInstanceLock&) = delete;
    ZocInstanceLock& operator=(const ZocInstanceLock&) = delete;

    Result Acquire(const std::string& folder);
    void Release();

    pid_t OtherPid() const { return mOtherPid; }
    const std::string& Error() const { return mError; }

    static constexpr const char* kFileName = "ZorvaneTovi.lock";

private:
    int mFd = -1;
    pid_t mOtherPid = 0;
    std::string mError;
};
