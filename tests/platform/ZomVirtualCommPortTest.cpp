/*
 * Tests the bridge ZomVirtualCommPort makes between a pseudo-terminal and a send callback. The
 * fixture's callback records each piece and can answer Refused or Full to drive the drop and retry
 * paths. The callback and the test share its fields, so every access holds the mutex. Tests open
 * the slave as a terminal program would and check naming, raw bytes, piece sizes, back-pressure,
 * queueing toward an unread slave, idle cost and dropping.
 */
#include "platform/linux/ZomVirtualCommPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Result = ZomVirtualCommPort::SendResult;

// The bridge with a send ring in memory that is full for `fullFor` more tries.
class VirtualCommPortTest : public ::testing::Test {
public:
    // Refused wins over Full; fullFor drops by one per Full answer, and only a Sent call records
    // size and bytes.
    ZomVirtualCommPort port{[this](const uint8_t* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (refuse)
            return Result::Refused;
        if (fullFor > 0) {
            --fullFor;
            return Result::Full;
        }
        sizes.push_back(size);
        received.append(reinterpret_cast<const char*>(data), size);
        return Result::Sent;
    }};

    size_t Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    bool WaitReceived(size_t bytes, int ms = 5000) {
        // Polls once a millisecond, so ms is roughly the wait in milliseconds.
        for (int i = 0; i < ms && Received() < bytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Received() >= bytes;
    }
    // A program opening the slave, as a terminal program would.
    int OpenSlave() { return ::open(port.GetDevice().c_str(), O_RDWR | O_NOCTTY); }
    static std::string ReadAll(int fd, size_t bytes) {
        std::string out;
        char buf[4096];
        while (out.size() < bytes) {
            pollfd p{fd, POLLIN, 0};
            // Stops early on five quiet seconds, end of file or an error, so lost bytes show as a
            // short string, not a hang.
            if (poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    static std::string Random(size_t n, unsigned seed) {
        // A fixed seed repeats the bytes each run, and any of the 256 byte values can occur.
        std::mt19937 rng(seed);
        std::string s(n, '\0');
        for (char& c : s)
            c = char(rng() & 0xFF);
        return s;
    }

    std::mutex mutex;
    std::string received;
    std::vector<size_t> sizes;
    int fullFor = 0;
    bool refuse = false;
};
} // namespace

TEST_F(VirtualCommPortTest, OpenCloseAndTheDeviceName) {
    EXPECT_EQ(port.GetDevice(), "{not connected}");
    port.Close(); // without Open
    EXPECT_FALSE(port.IsOpened());
    ASSERT_TRUE(port.Open());
    const std::string first = port.GetDevice();
    EXPECT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    // A second Open keeps the same terminal, and Close twice in a row is allowed.
    EXPECT_TRUE(port.Open()); // keeps the first pseudo-terminal
    EXPECT_EQ(port.GetDevice(), first);
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpened());
    EXPECT_EQ(port.GetDevice(), "{not connected}");
    ASSERT_TRUE(port.Open()); // open again after closing
    EXPECT_TRUE(port.IsOpened());
}

TEST_F(VirtualCommPortTest, SlaveBytesGoOutInPiecesOfAtMost256Unchanged) {
    ASSERT_TRUE(port.Open());
    const int slave = OpenSlave();
    ASSERT_GE(slave, 0);
    // Raw: CR, LF, ^C, ^S, ^Q and every other byte pass unchanged; no echo.
    std::string bytes = "a\r\nb\x03\x13\x11\x04" + Random(592, 1);
    ASSERT_EQ(::write(slave, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ASSERT_TRUE(WaitReceived(600));
    EXPECT_EQ(received, bytes);
    EXPECT_GE(sizes.size(), 3u);
    for (size_t n : sizes)
        EXPECT_LE(n, 256u);
    pollfd p{slave, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 50), 0); // nothing echoed back
    ::close(slave);
}

TEST_F(VirtualCommPortTest, AFullSendRingHoldsTheWriterBackWithoutLoss) {
    // With 1000 Full answers the port must keep retrying. The writer blocks once the terminal
    // fills, and all 64 KiB must still arrive in order.
    fullFor = 1000; // the ring stays full for a second or so
    ASSERT_TRUE(port.Open());
    const int slave = OpenSlave();
    ASSERT_GE(slave, 0);
    const std::string bytes = Random(64 * 1024, 2);
    std::thread writer([&] {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::write(slave, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
    });
    ASSERT_TRUE(WaitReceived(bytes.size(), 20000));
    writer.join();
    EXPECT_EQ(received, bytes);
    ::close(slave);
}

TEST_F(VirtualCommPortTest, AnUnreadSlaveNeverBlocksTheToviSide) {
    ASSERT_TRUE(port.Open());
    const std::string bytes = Random(256 * 1024, 3);
    const auto start = std::chrono::steady_clock::now();
    // 256 KiB in 1000-byte writes must return within a second with no reader, the excess waiting
    // in the port's queue.
    for (size_t at = 0; at < bytes.size(); at += 1000)
        port.WriteToSlave(reinterpret_cast<const uint8_t*>(bytes.data() + at),
                          std::min<size_t>(1000, bytes.size() - at));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_GT(port.GetQueuedToSlave(), 0u); // more than the pty holds
    const int slave = OpenSlave();          // a program comes and reads it all, in order
    ASSERT_GE(slave, 0);
    EXPECT_EQ(ReadAll(slave, bytes.size()), bytes);
    ::close(slave);
}

TEST_F(VirtualCommPortTest, IdleWithoutAProgramOnTheSlaveDoesNotSpin) {
    ASSERT_TRUE(port.Open());
    const int slave = OpenSlave();
    ASSERT_GE(slave, 0);
    ::close(slave); // a program came and went
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    getrusage(RUSAGE_SELF, &after);
    auto us = [](const rusage& r) {
        // User plus system time in microseconds; under 100000 over 500 ms is below a fifth of one
        // core.
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    EXPECT_LT(us(after) - us(before), 100000L); // under a fifth of a core
    EXPECT_TRUE(port.IsOpened());
}

TEST_F(VirtualCommPortTest, WithoutASessionTheBytesAreDropped) {
    refuse = true;
    ASSERT_TRUE(port.Open());
    const int slave = OpenSlave();
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::write(slave, "lost", 4), 4);
    // The pause lets the port drop "lost" while refuse is set; refuse is cleared under the
    // callback's mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> lock(mutex);
        refuse = false;
    }
    ASSERT_EQ(::write(slave, "kept", 4), 4);
    ASSERT_TRUE(WaitReceived(4));
    EXPECT_EQ(received, "kept");
    ::close(slave);
}
