/*
 * Implements a POSIX serial port: it opens the device non-blocking, applies termios line settings,
 * and in asynchronous mode runs a monitor thread that polls the device and an eventfd, copies
 * waiting bytes into a power-of-two ring buffer and tells the listener. Asynchronous reads drain
 * that ring, while synchronous reads go to the descriptor directly. Writes also go straight to the
 * descriptor, waiting in poll() until a deadline. The descriptor is guarded by a shared mutex
 * (shared for I/O, exclusive when it is set or closed), open and close are serialised by a second
 * mutex, and the ring by a third. Settings stored before open are applied by openPort, and setters
 * apply them again to an open port.
 */
#include "device/transport/CSerialPortUnixBase.h"

#include "device/transport/ZotCustomBaudRate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Ring indices wrap with a mask, so the size must be a power of two. Zero gives 4096, and growth
// stops at 2^30. For example, 5000 becomes 8192 and 4096 stays 4096.
unsigned int RoundUpToPowerOfTwo(unsigned int size) {
    if (size == 0) {
        return 4096;
    }
    unsigned int power = 1;
    while (power < size && power < (1u << 30)) {
        power <<= 1;
    }
    return power;
}

} // namespace

// Allocates the ring at its default size, so the mask (capacity - 1) is valid before any init
// call.
CSerialPortUnixBase::CSerialPortUnixBase() {
    setReadBufferSize(mReadBufferSize);
}

// The join is skipped when the destructor runs on the monitor thread itself, because a thread
// joining itself throws. The eventfd is closed last, after the monitor has stopped waiting on it.
CSerialPortUnixBase::~CSerialPortUnixBase() {
    disconnectReadEvent();
    closePort();
    if (mMonitor.joinable() && mMonitor.get_id() != std::this_thread::get_id()) {
        mMonitor.join();
    }
    if (mWakeFd >= 0) {
        ::close(mWakeFd);
    }
}

// Only stores the settings; nothing reaches the device until openPort. The buffer size is ignored
// if the port is already open.
void CSerialPortUnixBase::init(const char* portName, int baudRate, Parity parity, DataBits dataBits,
                               StopBits stopbits, FlowControl flowControl, unsigned int readBufferSize) {
    setPortName(portName);
    mBaudRate = baudRate;
    mParity = parity;
    mDataBits = dataBits;
    mStopBits = stopbits;
    mFlowControl = flowControl;
    setReadBufferSize(readBufferSize);
}

// Starts from the device's current attributes and changes only the fields below. A rate that is
// not a standard speed constant leaves the speed fields as read and is applied separately after
// tcsetattr. Any unknown or unsupported setting returns false before the device is touched.
bool CSerialPortUnixBase::uartSet(int fd) {
    struct termios options;
    if (tcgetattr(fd, &options) != 0) {
        std::fprintf(stderr, "tcgetattr error\n");
        return false;
    }

    // B9600 only initialises the out-parameter; it is used only when StandardSpeed returns true.
    speed_t speed = B9600;
    const bool standard = ZotCustomBaudRate::StandardSpeed(mBaudRate, speed);
    if (standard) {
        cfsetispeed(&options, speed);
        cfsetospeed(&options, speed);
    }

    switch (mParity) {
    case ParityNone:
    // Space parity is configured the same as no parity.
    case ParitySpace:
        options.c_cflag &= ~PARENB;
        break;
    case ParityOdd:
        options.c_cflag |= PARENB | PARODD;
        break;
    case ParityEven:
        options.c_cflag |= PARENB;
        options.c_cflag &= ~PARODD;
        break;
    default:
        std::fprintf(stderr, "unknown parity\n");
        return false;
    }

    // CSIZE is cleared first; OR-ing a new size onto the old bits would mix the two sizes.
    options.c_cflag &= ~CSIZE;
    switch (mDataBits) {
    case DataBits5:
        options.c_cflag |= CS5;
        break;
    case DataBits6:
        options.c_cflag |= CS6;
        break;
    case DataBits7:
        options.c_cflag |= CS7;
        break;
    case DataBits8:
        options.c_cflag |= CS8;
        break;
    default:
        std::fprintf(stderr, "unknown data bits\n");
        return false;
    }

    switch (mStopBits) {
    case StopOne:
        options.c_cflag &= ~CSTOPB;
        break;
    case StopTwo:
        options.c_cflag |= CSTOPB;
        break;
    // Rejecting 1.5 stop bits fails the whole configuration, so openPort reports
    // ErrorInvalidParam.
    case StopOneAndHalf:
        std::fprintf(stderr, "POSIX does not support 1.5 stop bits\n");
        return false;
    default:
        std::fprintf(stderr, "unknown stop\n");
        return false;
    }

    // CLOCAL ignores the modem carrier line and CREAD enables the receiver; without CREAD no bytes
    // arrive.
    options.c_cflag |= CLOCAL | CREAD;
    switch (mFlowControl) {
    case FlowNone:
        options.c_cflag &= ~CRTSCTS;
        options.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case FlowHardware:
        options.c_cflag |= CRTSCTS;
        options.c_iflag &= ~(IXON | IXOFF | IXANY);
        break;
    case FlowSoftware:
        options.c_cflag &= ~CRTSCTS;
        options.c_iflag |= IXON | IXOFF | IXANY;
        break;
    default:
        std::fprintf(stderr, "unknown flow control\n");
        return false;
    }

    // Raw mode.
    options.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
    // Clearing the translation flags delivers bytes unchanged. INPCK is cleared as well, so
    // received bytes are not parity-checked even when parity is generated.
    options.c_iflag &= ~(INLCR | IGNCR | ICRNL | ISTRIP | IGNBRK | BRKINT | PARMRK | INPCK);
    if (mFlowControl != FlowSoftware) {
        options.c_iflag &= ~(IXON | IXOFF | IXANY);
    }
    options.c_oflag &= ~OPOST;
    // VMIN=0 with VTIME=0 makes read return at once with whatever is queued, matching the
    // O_NONBLOCK descriptor.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 0;

    // Discards input that was received under the previous settings before the new ones take
    // effect.
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &options) != 0) {
        std::perror("tcsetattr failed");
        return false;
    }
    if (!standard && !ZotCustomBaudRate::Set(fd, mBaudRate)) {
        std::fprintf(stderr, "ioctl TCSETS2 BOTHER custom baud rate error\n");
        return false;
    }
    // tcsetattr succeeds when any of the settings took; a driver without
    // RTS/CTS drops that bit silently.
    struct termios applied {};
    // A mismatch in CRTSCTS returns false; setFlowControl uses that result to restore the previous
    // mode.
    if (tcgetattr(fd, &applied) != 0 || (applied.c_cflag & CRTSCTS) != (options.c_cflag & CRTSCTS)) {
        return false;
    }
    return true;
}

// The order matters: the descriptor is published under the exclusive lock before the monitor
// starts, because monitorLoop copies mFd once at startup and would otherwise poll -1.
bool CSerialPortUnixBase::openPort() {
    std::lock_guard<std::mutex> openLock(mOpenMutex);
    if (mFd >= 0) {
        setLastError(ErrorAlreadyOpen);
        return false;
    }
    if (mMonitor.joinable()) {
        mMonitor.join(); // a monitor closed from its own callback has ended by now
    }
    // closePort called from the monitor thread leaves the eventfd open; it is closed here.
    if (mWakeFd >= 0) {
        ::close(mWakeFd);
        mWakeFd = -1;
    }

    // The descriptor is kept non-blocking: reads take only what is waiting and
    // writes wait in poll() with a bound, so a stalled line cannot hang close().
    const int fd = ::open(mPortName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // errno is mapped to the port's error codes: permission errors become ErrorAccessDenied, a
    // missing device becomes ErrorNotExist, and everything else becomes ErrorOpenFailed.
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            setLastError(ErrorAccessDenied);
        } else if (error == ENOENT || error == ENODEV || error == ENXIO) {
            setLastError(ErrorNotExist);
        } else {
            setLastError(ErrorOpenFailed);
        }
        return false;
    }
    // Any termios failure is reported as ErrorInvalidParam, whichever step failed.
    if (!uartSet(fd)) {
        std::fprintf(stderr, "uart set failed\n");
        ::close(fd);
        setLastError(ErrorInvalidParam);
        return false;
    }

    // Empties the ring so bytes left from a previous session are not handed to the new listener.
    bufferClear();
    if (mOperateMode == AsynchronousOperate) {
        mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mWakeFd < 0) {
            std::fprintf(stderr, "Create read thread error.\n");
            ::close(fd);
            setLastError(ErrorInner);
            return false;
        }
    }
    {
        std::unique_lock<std::shared_mutex> lock(mFdMutex);
        mFd = fd;
    }
    if (mOperateMode == AsynchronousOperate) {
        // mRunning is set before the thread starts; otherwise the loop condition could be false on
        // the first check.
        mRunning = true;
        try {
            mMonitor = std::thread(&CSerialPortUnixBase::monitorLoop, this);
        } catch (...) {
            std::fprintf(stderr, "Create read thread error.\n");
            mRunning = false;
            std::unique_lock<std::shared_mutex> lock(mFdMutex);
            ::close(mFd);
            mFd = -1;
            ::close(mWakeFd);
            mWakeFd = -1;
            setLastError(ErrorInner);
            return false;
        }
    }
    clearError();
    return true;
}

void CSerialPortUnixBase::stopMonitor() {
    mRunning = false;
    if (mWakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(mWakeFd, &one, sizeof one);
    }
}

void CSerialPortUnixBase::closePort() {
    // Called from the listener on the monitor thread itself, the port is
    // closed without joining that thread: it ends once the callback returns
    // and is joined at the next open or at destruction.
    const bool onMonitor = mMonitor.joinable() && mMonitor.get_id() == std::this_thread::get_id();
    // When closePort runs on another thread, it holds mOpenMutex while joining the monitor. If a
    // listener callback on the monitor also waited for that lock, neither thread could finish, so
    // the lock is skipped there.
    std::unique_lock<std::mutex> openLock(mOpenMutex, std::defer_lock);
    if (!onMonitor) {
        openLock.lock();
    }
    stopMonitor();
    // Joining before closing mFd ensures the monitor no longer polls or reads a descriptor number
    // that the next open might reuse.
    if (!onMonitor && mMonitor.joinable()) {
        mMonitor.join();
    }
    {
        std::unique_lock<std::shared_mutex> lock(mFdMutex);
        if (mFd >= 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    // On the monitor thread, the eventfd stays open because its loop has not returned yet. The
    // next openPort or the destructor closes it.
    if (!onMonitor && mWakeFd >= 0) {
        ::close(mWakeFd);
        mWakeFd = -1;
    }
}

// Reads the atomic without a lock, so the answer can be stale; writeData and readIntoBuffer check
// mFd again under the lock.
bool CSerialPortUnixBase::isOpen() {
    return mFd >= 0;
}

void CSerialPortUnixBase::monitorLoop() {
    pthread_setname_np(pthread_self(), "zt-serial-read"); // shown by top -H and in benchmarks
    // Both descriptors are copied once. poll uses these copies, so closePort setting mFd to -1
    // does not change what is being polled.
    const int wakeFd = mWakeFd;
    int fd;
    {
        std::shared_lock<std::shared_mutex> lock(mFdMutex);
        fd = mFd;
    }
    while (mRunning) {
        // -1 waits indefinitely. In interval mode with unreported bytes, only the rest of the
        // interval is waited: with a 50 ms interval and the first byte 30 ms ago, timeoutMs is 20;
        // at 70 ms ago it is 0, so poll returns at once.
        int timeoutMs = -1;
        const unsigned int interval = mReadIntervalTimeoutMS;
        if (interval > 0) {
            std::lock_guard<std::mutex> lock(mBufferMutex);
            if (mUnnotified > 0) {
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - mFirstUnnotified)
                                        .count();
                timeoutMs = std::max<int>(0, int(interval) - int(waited));
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        // Checked before the results are used, so a close during the wait exits without touching
        // the ring.
        if (!mRunning) {
            break;
        }
        // Any poll error other than EINTR ends the loop; the port stays open but receives no
        // further notifications.
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A timeout occurs only when timeoutMs was non-negative, that is, in interval mode with
        // pending bytes.
        if (ready == 0) { // the read interval ran out
            notifyListener();
            continue;
        }
        // Reading the counter resets the eventfd, so the next poll does not return at once; the
        // loop then rechecks mRunning.
        if (fds[1].revents != 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t ignored = ::read(wakeFd, &count, sizeof count);
            continue;
        }
        // FIONREAD is queried only on POLLIN; on a hang-up or error event without data, available
        // stays 0.
        int available = 0;
        if ((fds[0].revents & POLLIN) != 0 && ioctl(fd, FIONREAD, &available) != 0) {
            available = 0;
        }
        // Below the threshold, the data stays queued and poll would report it again immediately.
        // The 1 ms wait on the eventfd paces that rechecking until enough bytes arrive. A
        // threshold of 1 never takes this branch.
        if (available > 0 && unsigned(available) < mMinByteReadNotify) {
            // Not enough yet: look again shortly (woken early by close).
            pollfd wake = {wakeFd, POLLIN, 0};
            ::poll(&wake, 1, 1);
            continue;
        }
        if (available <= 0) {
            // Hang-up or error without data (the other side is gone): do not
            // spin on the event; wait for close or for the line to recover.
            pollfd wake = {wakeFd, POLLIN, 0};
            ::poll(&wake, 1, 20);
            continue;
        }
        // False means nothing was read, either because the port was closed or because read
        // returned end-of-file or an error.
        if (!readIntoBuffer(size_t(available))) {
            pollfd wake = {wakeFd, POLLIN, 0};
            ::poll(&wake, 1, 20);
            continue;
        }
        // With no interval, every read is reported at once. Otherwise a report is made early only
        // when the ring reaches 80 percent full (3276 of 4096 bytes), and the rest is left to the
        // interval timer.
        if (mReadIntervalTimeoutMS == 0) {
            notifyListener();
        } else {
            std::unique_lock<std::mutex> lock(mBufferMutex);
            const bool full = mBufferUsed >= mByteReadBufferFullNotify;
            // The lock is released before notifyListener, which locks mBufferMutex itself;
            // std::mutex is not recursive.
            lock.unlock();
            if (full) {
                notifyListener();
            }
        }
    }
}

// Reads in pieces of at most mReadChunk bytes. Each read holds the shared lock, so closePort waits
// for a read in progress rather than closing under it. Returns true if at least one byte reached
// the ring.
bool CSerialPortUnixBase::readIntoBuffer(size_t available) {
    bool any = false;
    while (available > 0) {
        ssize_t got;
        {
            std::shared_lock<std::shared_mutex> lock(mFdMutex);
            if (mFd < 0) {
                return false;
            }
            got = ::read(mFd, mReadChunk.data(), std::min(available, mReadChunk.size()));
        }
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        bufferPush(mReadChunk.data(), size_t(got));
        available -= std::min(available, size_t(got));
        any = true;
    }
    return any;
}

// The lock is held only to take a snapshot and reset the counter. The callback runs without it,
// because a listener that calls readData takes the same mutex in bufferPop. It reports every byte
// in the ring, not only the new ones, and stays silent when the ring is empty.
void CSerialPortUnixBase::notifyListener() {
    unsigned int used;
    {
        std::lock_guard<std::mutex> lock(mBufferMutex);
        used = unsigned(mBufferUsed);
        mUnnotified = 0;
    }
    CSerialPortListener* listener = getListener();
    if (listener != nullptr && used > 0) {
        listener->onReadEvent(mPortName.c_str(), used);
    }
}

// If the data is larger than the ring, only its last capacity bytes are kept. Writes start at
// read+used masked and wrap in at most two runs; on overflow the read index moves past the
// overwritten bytes. Example: with capacity 8, read 6, used 5 and 4 new bytes, writing starts at
// 3, used becomes 9, then read becomes 7 and used becomes 8.
void CSerialPortUnixBase::bufferPush(const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mBufferMutex);
    const size_t capacity = mBuffer.size();
    if (length >= capacity) { // only the newest bytes fit
        data += length - capacity;
        length = capacity;
    }
    for (size_t i = 0; i < length;) {
        const size_t write = (mBufferRead + mBufferUsed) & (capacity - 1);
        const size_t run = std::min(length - i, capacity - write);
        std::memcpy(mBuffer.data() + write, data + i, run);
        i += run;
        mBufferUsed += run;
        if (mBufferUsed > capacity) { // overwrote the oldest
            mBufferRead = (mBufferRead + mBufferUsed - capacity) & (capacity - 1);
            mBufferUsed = capacity;
        }
    }
    // The interval is timed from the first unreported byte, not the latest one.
    if (mUnnotified == 0) {
        mFirstUnnotified = std::chrono::steady_clock::now();
    }
    mUnnotified += length;
}

// Clamps the request to the bytes held, then copies in at most two runs across the wrap. Example:
// with capacity 8, read 6 and used 4, a pop of 4 copies indices 6–7 and then 0–1, leaving read at
// 2.
size_t CSerialPortUnixBase::bufferPop(void* out, size_t length) {
    std::lock_guard<std::mutex> lock(mBufferMutex);
    const size_t capacity = mBuffer.size();
    length = std::min(length, mBufferUsed);
    auto* dst = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < length;) {
        const size_t run = std::min(length - i, capacity - mBufferRead);
        std::memcpy(dst + i, mBuffer.data() + mBufferRead, run);
        i += run;
        mBufferRead = (mBufferRead + run) & (capacity - 1);
        mBufferUsed -= run;
    }
    return length;
}

void CSerialPortUnixBase::bufferClear() {
    std::lock_guard<std::mutex> lock(mBufferMutex);
    mBufferUsed = 0;
    mBufferRead = 0;
    mUnnotified = 0;
}

unsigned int CSerialPortUnixBase::getReadBufferUsedLen() {
    std::lock_guard<std::mutex> lock(mBufferMutex);
    return unsigned(mBufferUsed);
}

// In asynchronous mode, returns ring bytes without blocking, or 0 when the ring is empty. In
// synchronous mode it reads the non-blocking descriptor, so no data, EAGAIN and EINTR all return
// 0.
int CSerialPortUnixBase::readData(void* data, int size) {
    if (!isOpen()) {
        setLastError(ErrorNotOpen);
        return -1;
    }
    if (data == nullptr || size < 0) {
        setLastError(ErrorInvalidParam);
        return -1;
    }
    if (mOperateMode == AsynchronousOperate) {
        return int(bufferPop(data, size_t(size)));
    }
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    const ssize_t got = ::read(mFd, data, size_t(size));
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return 0;
        }
        setLastError(ErrorInner);
        return -1;
    }
    return int(got);
}

int CSerialPortUnixBase::readAllData(void* data, int size) {
    return readData(data, size);
}

// Line reads are not supported; the error tells an open port apart from a closed one.
int CSerialPortUnixBase::readLineData(void*, int) {
    setLastError(isOpen() ? ErrorNotImplemented : ErrorNotOpen);
    return -1;
}

// mWriteMutex keeps concurrent writes from interleaving their bytes. The shared lock makes
// closePort wait for a write in progress, for at most kWriteTimeoutMs. The deadline covers the
// whole call, not each partial write.
int CSerialPortUnixBase::writeData(const void* data, int size) {
    if (!isOpen()) {
        setLastError(ErrorNotOpen);
        return -1;
    }
    if (data == nullptr || size < 0) {
        setLastError(ErrorInvalidParam);
        return -1;
    }
    std::lock_guard<std::mutex> writeLock(mWriteMutex);
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    if (mFd < 0) {
        setLastError(ErrorNotOpen);
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    int written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    while (written < size) {
        const ssize_t n = ::write(mFd, p + written, size_t(size - written));
        if (n > 0) {
            written += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            setLastError(ErrorWriteFailed);
            // A hard error returns the partial count when some bytes went out, and -1 otherwise;
            // the error is recorded in both cases.
            return written > 0 ? written : -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // A timeout sets no error, so a return of 0 means the line stalled and nothing was
            // sent.
            break; // stalled line: report what went out
        }
        pollfd out = {mFd, POLLOUT, 0};
        if (::poll(&out, 1, int(left.count())) < 0 && errno != EINTR) {
            setLastError(ErrorWriteFailed);
            return written > 0 ? written : -1;
        }
        // An error or hang-up without writability fails the write; if POLLOUT is also set, the
        // loop tries write again.
        if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (out.revents & POLLOUT) == 0) {
            setLastError(ErrorWriteFailed);
            return written > 0 ? written : -1;
        }
    }
    return written;
}

void CSerialPortUnixBase::setDebugModel(bool) {}

// The monitor reads this value on each loop iteration, so a change applies from its next poll.
void CSerialPortUnixBase::setReadIntervalTimeout(unsigned int msecs) {
    mReadIntervalTimeoutMS = msecs;
}

void CSerialPortUnixBase::setMinByteReadNotify(unsigned int minByteReadNotify) {
    mMinByteReadNotify = minByteReadNotify;
}

// The ring is cleared even when the port is closed, although the result is then false.
bool CSerialPortUnixBase::flushBuffers() {
    bufferClear();
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    return mFd >= 0 && tcflush(mFd, TCIOFLUSH) == 0;
}

bool CSerialPortUnixBase::flushReadBuffers() {
    bufferClear();
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    return mFd >= 0 && tcflush(mFd, TCIFLUSH) == 0;
}

bool CSerialPortUnixBase::flushWriteBuffers() {
    // Only the kernel output queue is discarded; the read ring is unaffected.
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    return mFd >= 0 && tcflush(mFd, TCOFLUSH) == 0;
}

// A null name becomes empty, and names longer than kMaxPortNameLength are truncated.
void CSerialPortUnixBase::setPortName(const char* portName) {
    mPortName = portName != nullptr ? portName : "";
    if (mPortName.size() > kMaxPortNameLength) {
        mPortName.resize(kMaxPortNameLength);
    }
}

const char* CSerialPortUnixBase::getPortName() const {
    return mPortName.c_str();
}

// A closed port counts as success, so setters only store the value until the next open. Because
// uartSet flushes pending input, any change on an open port discards received but unread kernel
// bytes.
bool CSerialPortUnixBase::reapplyIfOpen() {
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    return mFd < 0 || uartSet(mFd);
}

// This setter, like those for parity, data bits and stop bits, keeps the new value even if the
// open device refuses it; only setFlowControl restores the previous value.
void CSerialPortUnixBase::setBaudRate(int baudRate) {
    mBaudRate = baudRate;
    reapplyIfOpen();
}

int CSerialPortUnixBase::getBaudRate() const {
    return mBaudRate;
}

void CSerialPortUnixBase::setParity(Parity parity) {
    mParity = parity;
    reapplyIfOpen();
}

Parity CSerialPortUnixBase::getParity() const {
    return mParity;
}

void CSerialPortUnixBase::setDataBits(DataBits dataBits) {
    mDataBits = dataBits;
    reapplyIfOpen();
}

DataBits CSerialPortUnixBase::getDataBits() const {
    return mDataBits;
}

void CSerialPortUnixBase::setStopBits(StopBits stopbits) {
    mStopBits = stopbits;
    reapplyIfOpen();
}

StopBits CSerialPortUnixBase::getStopBits() const {
    return mStopBits;
}

// Example: asking for FlowHardware on a driver without RTS/CTS fails the CRTSCTS readback in
// uartSet, so the previous mode is stored and applied again and false is returned.
bool CSerialPortUnixBase::setFlowControl(FlowControl flowControl) {
    const FlowControl previous = mFlowControl;
    mFlowControl = flowControl;
    if (reapplyIfOpen()) {
        return true;
    }
    mFlowControl = previous;
    reapplyIfOpen();
    setLastError(ErrorInvalidParam);
    return false;
}

FlowControl CSerialPortUnixBase::getFlowControl() const {
    return mFlowControl;
}

// Has no effect while the port is open. Example: a size of 10000 rounds to 16384, the read chunk
// is min(16384, 65536) = 16384, and the full-notify threshold is 16384*4/5 = 13107.
void CSerialPortUnixBase::setReadBufferSize(unsigned int size) {
    if (isOpen()) {
        return; // the ring is in use by the monitor
    }
    mReadBufferSize = RoundUpToPowerOfTwo(size);
    std::lock_guard<std::mutex> lock(mBufferMutex);
    mBuffer.assign(mReadBufferSize, 0);
    mReadChunk.assign(std::min<size_t>(mReadBufferSize, 65536), 0);
    mBufferUsed = 0;
    mBufferRead = 0;
    mByteReadBufferFullNotify = mReadBufferSize * 4 / 5;
}

unsigned int CSerialPortUnixBase::getReadBufferSize() const {
    return mReadBufferSize;
}

// TIOCMBIS raises the given modem line and TIOCMBIC lowers it. Other ioctl failures are printed
// but not recorded as the last error.
bool CSerialPortUnixBase::setModemLine(int line, bool set, const char* errorText) {
    std::shared_lock<std::shared_mutex> lock(mFdMutex);
    if (mFd < 0) {
        setLastError(ErrorNotOpen);
        return false;
    }
    if (ioctl(mFd, set ? TIOCMBIS : TIOCMBIC, &line) != 0) {
        if (errno == ENOTTY || errno == EINVAL) {
            return true; // no modem lines (pseudo-terminal): not supported, not an error
        }
        std::fprintf(stderr, "%s\n", errorText);
        return false;
    }
    return true;
}

// The result is discarded, so the caller cannot tell whether the line changed.
void CSerialPortUnixBase::setDtr(bool set) {
    setModemLine(TIOCM_DTR, set, "setDtr error");
}

void CSerialPortUnixBase::setRts(bool set) {
    setModemLine(TIOCM_RTS, set, "setRts error");
}
