/*
 * Checks that Connect gives up quickly on an endpoint that never accepts and refuses a socket
 * others may use, with GetError naming each case.
 */
#include "platform/linux/ZomSimHidDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// An endpoint that listens but never accepts: once its backlog is full a
// blocking connect would wait forever.
TEST(ZomSimHidDevice, ConnectingToAStuckEndpointGivesUpQuickly) {
    const std::string path = "/tmp/zt-hid-stuck-" + std::to_string(getpid());
    unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy stops one byte short, and the zeroed address supplies the final NUL.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(path.c_str(), 0600);
    // Backlog 0 plus four nonblocking connects fills the queue; the fillers stay open so a later
    // blocking connect would wait forever.
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }

    ZomSimHidDevice device;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device.Connect(path));
    // Two seconds bounds the attempt, and the error must name the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(device.GetError().find("no answer within"), std::string::npos) << device.GetError();

    // Anything but a private socket is refused before connecting.
    chmod(path.c_str(), 0666);
    ZomSimHidDevice open;
    EXPECT_FALSE(open.Connect(path));
    EXPECT_NE(open.GetError().find("not a private socket"), std::string::npos) << open.GetError();

    for (int fd : fillers)
        close(fd);
    close(listener);
    unlink(path.c_str());
}
