/*
 * Runs a control server on its own thread and checks two limits. Answers to a client that stops
 * reading are held back instead of piling up, and clients that connect and say nothing do not keep
 * a new client from being served. The fixture opens the socket and serves it on a thread. In
 * teardown it stops, joins and closes in that order, so the socket is closed only after the
 * serving thread has returned.
 */
#include "sim/ZotSimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
class ControlFixture {
public:
    explicit ControlFixture(ZotSimControl::Handler handler) {
        // The process id keeps the sockets of concurrent test runs apart.
        path = "/tmp/zt-ctl-test-" + std::to_string(getpid()) + ".ctl";
        std::string error;
        EXPECT_TRUE(control.Open(path, error)) << error;
        thread = std::thread([this, handler] { control.Serve(handler); });
    }
    ~ControlFixture() {
        control.Stop();
        thread.join();
        control.Close();
    }
    int Connect() const {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zeroed, so copying at most the size of sun_path less one byte leaves the path
        // terminated.
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }

    std::string path;
    ZotSimControl control;
    std::thread thread;
};
} // namespace

TEST(SimControlTest, AClientThatDoesNotReadIsNotFedWithoutBound) {
    std::atomic<int> handled{0};
    ControlFixture f([&](const std::string&) {
        ++handled;
        return std::string(16 * 1024, 'a') + "\n";
    });
    int fd = f.Connect();
    // Each newline is an empty command, and each answer is 16385 bytes, so the 2000 answers come
    // to about 32 MiB.
    const std::string commands(2000, '\n'); // 2000 commands, 32 MiB of answers
    ASSERT_EQ(send(fd, commands.data(), commands.size(), MSG_NOSIGNAL), ssize_t(commands.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 64 KiB held, plus what the kernel's socket buffers took.
    EXPECT_LT(handled.load(), 100);
    // Reading on lets the rest through.
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    // Reads until the bytes of every answer have come, 2000 times 16385 in all.
    while (total < 2000u * (16 * 1024 + 1)) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        ASSERT_GT(n, 0);
        total += size_t(n);
    }
    EXPECT_EQ(handled.load(), 2000);
    close(fd);
}

TEST(SimControlTest, IdleClientsCannotLockOutControl) {
    ControlFixture f([](const std::string& line) { return "ok " + line + "\n"; });
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(f.Connect());
    std::string answer, error;
    ASSERT_TRUE(ZotSimControl::Send(f.path, "status", answer, error)) << error;
    EXPECT_EQ(answer, "ok status\n");
    for (int fd : idle)
        close(fd);
}
