/*
 * Talks to a simulated device's HID endpoint over a Unix sequenced-packet socket, turning each
 * feature-report call into one request packet and one reply packet. Connect must succeed first: it
 * checks the socket file's owner and mode, then connects without blocking for longer than
 * kConnectTimeoutMs. SendFeatureReport and GetFeatureReport build the request, hand it to
 * Exchange, which sends it, waits up to kTimeoutMs and receives one packet, and then check the
 * little-endian count at the head of the reply. Every failure returns -1 and leaves a message in
 * mError for GetError.
 */
#include "platform/linux/ZomSimHidDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint8_t kSendFeature = 0x01;
constexpr uint8_t kGetFeature = 0x02;
constexpr size_t kMaxReport = 4096;

// Little-endian signed 32-bit value: bytes 05 00 00 00 give 5, and FF FF FF FF give -1, which
// callers treat as a refusal.
int32_t ReadI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace

ZomSimHidDevice::~ZomSimHidDevice() {
    if (mSocket >= 0)
        close(mSocket);
}

bool ZomSimHidDevice::Connect(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit sun_path with room for its terminating NUL, which the memcpy below copies
    // along with the path.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        mError = "invalid socket path '" + socketPath + "'";
        return false;
    }
    // Only a socket of this user that no one else may write.
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket fails S_ISSOCK; 0022 are the
    // group and other write bits.
    if (lstat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0022) != 0) {
        mError = socketPath + " is not a private socket of this user";
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Non-blocking: a listener that never accepts (a full backlog answers
    // EAGAIN) costs at most kConnectTimeoutMs.
    mSocket = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // On this and the later failures the descriptor stays in mSocket, and the destructor closes
    // it.
    if (mSocket < 0) {
        mError = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    for (;;) {
        if (connect(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        const int error = errno;
        if (error != EAGAIN && error != EINPROGRESS && error != EINTR) {
            mError = "cannot connect to " + socketPath + ": " + std::strerror(error);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            mError = "cannot connect to " + socketPath + ": no answer within " +
                     std::to_string(kConnectTimeoutMs) + " ms";
            return false;
        }
        // EINPROGRESS means the attempt continues in the background: writability within the time
        // left ends it, with SO_ERROR giving the result. If poll reports nothing, the loop calls
        // connect again until the deadline.
        if (error == EINPROGRESS) {
            pollfd pfd{mSocket, POLLOUT, 0};
            if (poll(&pfd, 1, int(left.count())) == 1) {
                int soError = 0;
                socklen_t length = sizeof soError;
                getsockopt(mSocket, SOL_SOCKET, SO_ERROR, &soError, &length);
                if (soError == 0)
                    return true;
                mError = "cannot connect to " + socketPath + ": " + std::strerror(soError);
                return false;
            }
        } else {
            // A Unix socket's full backlog: try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(10, left.count())));
        }
    }
}

int ZomSimHidDevice::Exchange(const uint8_t* request, size_t requestSize, uint8_t* reply, size_t replySize) {
    // A failed or partial send ends the exchange: the endpoint expects the whole request as one
    // packet.
    if (send(mSocket, request, requestSize, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(requestSize)) {
        mError = std::string("send: ") + std::strerror(errno);
        return -1;
    }
    pollfd pfd{mSocket, POLLIN, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, kTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        mError =
            ready == 0 ? "no answer from the HID endpoint" : std::string("poll: ") + std::strerror(errno);
        return -1;
    }
    // MSG_TRUNC makes recv return the packet's real length even when it is longer than the buffer,
    // so the check below catches it: a 6-byte packet for a 4-byte reply buffer gives 6 and is
    // rejected.
    ssize_t got = recv(mSocket, reply, replySize, MSG_TRUNC | MSG_DONTWAIT);
    if (got <= 0) {
        mError = got == 0 ? "the HID endpoint closed the connection"
                          : std::string("recv: ") + std::strerror(errno);
        return -1;
    }
    if (size_t(got) > replySize) {
        mError = "oversized answer from the HID endpoint";
        return -1;
    }
    return int(got);
}

// Request layout: byte 0 is kSendFeature, then the report unchanged, so a 65-byte report goes out
// as 66 bytes.
int ZomSimHidDevice::SendFeatureReport(const uint8_t* report, size_t length) {
    if (length == 0 || length > kMaxReport) {
        mError = "invalid report length";
        return -1;
    }
    std::vector<uint8_t> request(length + 1);
    request[0] = kSendFeature;
    std::memcpy(request.data() + 1, report, length);
    uint8_t reply[4];
    // The reply must be exactly 4 bytes. Exchange errors already set mError, so the malformed
    // message is only written when no error text is present.
    if (Exchange(request.data(), request.size(), reply, sizeof reply) != 4) {
        if (mError.empty())
            mError = "malformed answer from the HID endpoint";
        return -1;
    }
    int32_t taken = ReadI32(reply);
    // The endpoint's count of bytes taken must lie between 0 and the report length; a negative
    // count is its refusal.
    if (taken < 0 || size_t(taken) > length) {
        mError = "the HID endpoint refused the report";
        return -1;
    }
    return int(taken);
}

int ZomSimHidDevice::GetFeatureReport(uint8_t* report, size_t length) {
    if (length == 0 || length > kMaxReport) {
        mError = "invalid report length";
        return -1;
    }
    // Request: opcode, report id from report[0], then the length as two little-endian bytes; 300
    // gives 0x2C, 0x01. kMaxReport keeps the length within 16 bits.
    const uint8_t request[4] = {kGetFeature, report[0], uint8_t(length & 0xFF), uint8_t(length >> 8)};
    std::vector<uint8_t> reply(4 + length);
    int got = Exchange(request, sizeof request, reply.data(), reply.size());
    // Exchange never returns 0, so a non-negative value here means a reply of 1 to 3 bytes, too
    // short for the count.
    if (got < 4) {
        if (got >= 0)
            mError = "malformed answer from the HID endpoint";
        return -1;
    }
    int32_t count = ReadI32(reply.data());
    if (count < 0) {
        mError = "the HID endpoint refused the request";
        return -1;
    }
    // The count must match the bytes after the header and fit the caller's buffer: a 69-byte reply
    // must carry count 65, and 65 must not exceed length.
    if (size_t(count) > length || size_t(count) != size_t(got) - 4) {
        mError = "malformed answer from the HID endpoint";
        return -1;
    }
    // The copy starts at report[0], so the report id byte the caller passed in is overwritten by
    // the reply's first byte.
    std::memcpy(report, reply.data() + 4, size_t(count));
    return int(count);
}
