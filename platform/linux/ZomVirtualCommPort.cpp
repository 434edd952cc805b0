/*
 * Bridges a pseudo-terminal to the device link. A reader thread reads bytes that programs write to
 * the slave end from the master and passes them to mSend, while bytes from the device are queued
 * and written to the master as the terminal takes them. Open creates the pair, puts the slave in
 * raw mode and starts ReaderProc; Close sets the shared closed flag and joins the thread, which
 * closes both descriptors as it exits. Shared holds what the reader and writers share and is owned
 * through shared_ptr, so a SlaveWriter callback keeps it alive after the port is gone; mOpenMutex
 * serialises Open and Close.
 */
#include "platform/linux/ZomVirtualCommPort.h"

#include "app/ZocLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int kPollMs = 2;
constexpr int kBackOffMs = 50;
const char* const kNotConnected = "{not connected}";

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

struct ZomVirtualCommPort::Shared {
    mutable std::mutex mutex; // guards the descriptors' writes, the queue and the name
    int master = -1;
    int slave = -1; // ours: keeps the master from reporting a hang-up
    std::atomic<bool> closed{true};
    std::string device;
    std::string toSlave; // bytes the slave has not taken yet
    bool overflowLogged = false;

    // Writes what the master takes now; the rest stays queued (mutex held).
    void FlushLocked() {
        // Partial writes drop only the bytes taken and try again; EAGAIN, or a write of 0, stops
        // with the rest queued for the next POLLOUT. Any other error logs and drops the whole
        // queue.
        while (!toSlave.empty() && master >= 0) {
            const ssize_t n = ::write(master, toSlave.data(), toSlave.size());
            if (n > 0) {
                toSlave.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                ZocLog::VCommPort().Error("Failed to write to vcom pts, error %d", errno);
                toSlave.clear();
            }
            return;
        }
    }

    void Write(const uint8_t* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (master < 0 || size == 0)
            return; // closed: the Tovi's bytes are dropped
        // A chunk that would push the queue over kMaxQueuedToSlave is dropped whole: with the
        // queue 10 bytes short of the limit, a 20-byte chunk is lost entirely. The warning is
        // logged once until a chunk fits again, and a flush is still attempted.
        if (toSlave.size() + size > kMaxQueuedToSlave) {
            if (!overflowLogged)
                ZocLog::VCommPort().Warn("Vcomm: nobody reads %s, %zu bytes from the target dropped",
                                         device.c_str(), size);
            overflowLogged = true;
            FlushLocked();
            return;
        }
        overflowLogged = false;
        toSlave.append(reinterpret_cast<const char*>(data), size);
        FlushLocked();
    }
};

ZomVirtualCommPort::ZomVirtualCommPort(SendFn send)
    : mSend(std::move(send)), mShared(std::make_shared<Shared>()) {}

ZomVirtualCommPort::~ZomVirtualCommPort() {
    Close();
}

std::function<void(const uint8_t*, size_t)> ZomVirtualCommPort::SlaveWriter() const {
    std::shared_ptr<Shared> shared = mShared;
    // The lambda holds its own reference to Shared; once the port is closed master is -1 and Write
    // drops the bytes.
    return [shared](const uint8_t* data, size_t size) { shared->Write(data, size); };
}

bool ZomVirtualCommPort::Open() {
    std::lock_guard<std::mutex> openLock(mOpenMutex);
    Shared& s = *mShared;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.master >= 0 && !s.closed)
            return true;
    }
    // A reader that ended by itself (wait error) has closed its descriptors.
    if (mReader.joinable()) {
        s.closed = true;
        mReader.join();
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        ZocLog::VCommPort().Error("Failed to open vcomm, error %d", errno);
        return false;
    }
    char name[128] = {};
    // grantpt and unlockpt make the slave openable, and ptsname_r gives its path, which becomes
    // the device name.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ZocLog::VCommPort().Error("Failed to open vcomm, error %d", errno);
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        ZocLog::VCommPort().Error("Failed to open vcomm, error %d", errno);
        ::close(master);
        return false;
    }
    // Raw: bytes pass unchanged in both directions.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        // A read on the slave returns as soon as one byte is there, with no inter-byte timer.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &tio);
    }
    // The master must be non-blocking: FlushLocked relies on EAGAIN to stop writing, and the
    // reader must not stall in read.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.master = master;
        s.slave = slave;
        s.device = name;
        s.toSlave.clear();
        s.overflowLogged = false;
    }
    ZocLog::VCommPort().Info("Vcomm opened: %s", name);
    // closed is cleared only after the descriptors are published, and before the thread starts, so
    // the reader's loop runs.
    s.closed = false;
    mReader = std::thread(&ZomVirtualCommPort::ReaderProc, this);
    return true;
}

void ZomVirtualCommPort::Close() {
    std::lock_guard<std::mutex> openLock(mOpenMutex);
    // The reader sees the flag within kPollMs and closes both descriptors itself before the join
    // returns.
    mShared->closed = true;
    if (mReader.joinable())
        mReader.join();
}

bool ZomVirtualCommPort::IsOpened() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return mShared->master >= 0 && !mShared->closed;
}

std::string ZomVirtualCommPort::GetDevice() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    // kNotConnected also stands for a port whose reader has ended on its own.
    return mShared->master >= 0 && !mShared->closed ? mShared->device : std::string(kNotConnected);
}

void ZomVirtualCommPort::WriteToSlave(const uint8_t* data, size_t size) {
    mShared->Write(data, size);
}

size_t ZomVirtualCommPort::GetQueuedToSlave() const {
    std::lock_guard<std::mutex> lock(mShared->mutex);
    return mShared->toSlave.size();
}

void ZomVirtualCommPort::ReaderProc() {
    Shared& s = *mShared;
    int master = -1;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The master is read once under the lock; it stays valid until this thread closes it at
        // the end.
        master = s.master;
    }
    uint8_t buffer[kReadSize];
    size_t held = 0; // read from the slave, not yet accepted by the send ring
    bool refusedLogged = false;
    while (!s.closed) {
        if (held != 0) {
            const SendResult result = mSend(buffer, held);
            // While the send ring is full the held bytes are retried and the master is left
            // unread, so the pty buffer fills and blocks the writer; flushing meanwhile keeps
            // bytes flowing towards the slave.
            if (result == SendResult::Full) {
                // Leave the master unread: the pty holds the writer back.
                SleepMs(1);
                std::lock_guard<std::mutex> lock(s.mutex);
                s.FlushLocked();
                continue;
            }
            // Refusals are logged once until a send succeeds again; any result but Full drops the
            // held bytes.
            if (result == SendResult::Refused && !refusedLogged) {
                ZocLog::VCommPort().Debug("Vcomm: no Tovi session, %zu bytes dropped", held);
                refusedLogged = true;
            }
            if (result == SendResult::Sent)
                refusedLogged = false;
            held = 0;
        }
        bool wantOut = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            wantOut = !s.toSlave.empty();
        }
        // POLLOUT is asked for only with bytes queued, otherwise a writable master would wake poll
        // at once on every pass.
        pollfd fd{master, short(POLLIN | (wantOut ? POLLOUT : 0)), 0};
        // A short timeout so the closed flag is seen within kPollMs even without traffic.
        const int rc = poll(&fd, 1, kPollMs);
        if (s.closed)
            break;
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            ZocLog::VCommPort().Error("Failed to wait vcomm, rc = %d, errno = %d", rc, errno);
            break;
        }
        if (rc == 0)
            continue;
        if (fd.revents & POLLNVAL) {
            ZocLog::VCommPort().Error("Vcomm may be closed, quit");
            break;
        }
        if (fd.revents & POLLOUT) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.FlushLocked();
        }
        if (fd.revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                // The bytes are held until the send callback takes them at the top of the loop, so
                // only one read is pending at a time.
                held = size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        if (fd.revents & (POLLHUP | POLLERR)) {
            // Cannot happen while our slave descriptor is open; never spin on it.
            SleepMs(kBackOffMs);
        }
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // closed is set here too, so after an error exit IsOpened reports false and Open can start
        // a new pair.
        s.closed = true;
        if (s.slave >= 0)
            ::close(s.slave);
        if (s.master >= 0)
            ::close(s.master);
        s.slave = s.master = -1;
        s.toSlave.clear();
    }
    ZocLog::VCommPort().Info("Vcomm closed");
}
