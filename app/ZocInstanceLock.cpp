#include "app/ZocInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ZocInstanceLock::~ZocInstanceLock() {
    Release();
}

void ZocInstanceLock::Release() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

ZocInstanceLock::Result ZocInstanceLock::Acquire(const std::string& folder) {
    Release();
    mOtherPid = 0;
    mError.clear();
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += kFileName;
    // O_CLOEXEC: a program started from here must not inherit the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        mError = path + ": " + std::strerror(errno);
        return Result::Unavailable;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
            if (got > 0) {
                const long pid = std::strtol(text, nullptr, 10);
                mOtherPid = pid > 0 ? pid_t(pid) : 0;
            }
            ::close(fd);
            return Result::HeldByOther;
        }
        ::close(fd);
        mError = path + ": " + std::strerror(error);
        return Result::Unavailable;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Should this fail, the lock still holds; a second instance then only
    // lacks the process id whose window it would bring to the front.
    const bool written =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    (void)written;
    mFd = fd;
    return Result::Acquired;
}
