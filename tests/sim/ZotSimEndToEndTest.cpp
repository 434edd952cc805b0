// Drives the real tovi-sim program: through its pseudo-terminal with the
// project's frame buffers, its control socket, its HID socket and its
// shared-memory streams.
#include "sim/SimProcess.h"
#include "sim/ZotSimControl.h"
#include "sim/ZotSimIdentity.h"
#include "sim/ZotSimMediaReader.h"

#include "device/protocol/ZoMsg.h"
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/protocol/ZoMsgOutBuffer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using ZoMsg::Type;
namespace Body = ZoMsg::Body;

// The application's side of the serial link, with the project's buffers.
class Port {
public:
    // Stub hooks for the output buffer: any packet may be pushed and the result of a push is
    // ignored.
    struct Owner {
        bool PrePushPacket(ZoMsg::Type, size_t) { return true; }
        void PostPushPacket(bool) {}
    };
    struct Message {
        ZoMsg::Head head;
        std::vector<uint8_t> body;
    };

    // The port is opened non-blocking so that reads in Pump return at once when nothing is
    // waiting; a failed open leaves mFd at -1, which IsOpen reports.
    explicit Port(const std::string& path) : mOut(mOwner) {
        mFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Port() {
        if (mFd >= 0)
            close(mFd);
    }
    bool IsOpen() const { return mFd >= 0; }
    int Fd() const { return mFd; }

    // Every send is counted so that a test can compare Sent() with the number of messages the
    // simulator says it received. Each send is flushed to the port at once.
    template <typename R> void Send(Type type, const R& record) {
        (void)mOut.PushPacket(type, record);
        ++mSent;
        Flush();
    }
    void SendBytes(Type type, const std::string& bytes) {
        (void)mOut.PushPacketWithBuffer(type, nullptr, bytes.size(), bytes.data());
        ++mSent;
        Flush();
    }
    size_t Sent() const { return mSent; }
    // Reads for `ms` milliseconds (or until `until` holds), collecting
    // messages; at least one read even when the time went by meanwhile.
    template <typename F> void Pump(int ms, F until) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        // poll waits at most 5 ms, so the clock and `until` are checked at least that often; the
        // read after it may still find nothing.
        for (bool first = true; first || (Clock::now() < end && !until()); first = false) {
            pollfd p{mFd, POLLIN, 0};
            poll(&p, 1, 5);
            uint8_t buf[4096];
            const ssize_t n = read(mFd, buf, sizeof buf);
            if (n > 0) {
                (void)mIn.Push(buf, size_t(n));
                Message m;
                while (mIn.PopMessage(m.head, m.body))
                    mMessages.push_back(std::move(m));
            }
        }
    }
    void Pump(int ms) {
        Pump(ms, [] { return false; });
    }
    // Waits for the next message of `type` after the ones already taken.
    bool WaitFor(Type type, Message& out, int ms = 3000) {
        // Searches only from mTaken, so a message is returned once, while Count still sees the
        // messages already taken.
        auto find = [&] {
            for (size_t i = mTaken; i < mMessages.size(); ++i)
                if (mMessages[i].head.type == ZoMsg::ToU16(type)) {
                    out = mMessages[i];
                    mTaken = i + 1;
                    return true;
                }
            return false;
        };
        bool found = false;
        // found latches true, because find advances mTaken and would not find the same message a
        // second time.
        Pump(ms, [&] { return found = found || find(); });
        // One more search catches a message read on the last pass, since the loop stops on the
        // clock without calling the predicate again.
        return found || find();
    }
    // Counts every stored message of the type, including those WaitFor has already taken.
    size_t Count(Type type) const {
        size_t n = 0;
        for (const Message& m : mMessages)
            n += m.head.type == ZoMsg::ToU16(type);
        return n;
    }
    // Drops only the parsed messages; bytes of a partial frame stay in the input buffer.
    void Forget() {
        mMessages.clear();
        mTaken = 0;
    }
    ZoMsgInBuffer& In() { return mIn; }

private:
    // Drains the output buffer in chunks of up to 256 bytes; a short write fails the test and
    // leaves Flush.
    void Flush() {
        uint8_t buf[256];
        size_t n;
        while ((n = mOut.TakeBytes(buf, sizeof buf)) > 0)
            ASSERT_EQ(write(mFd, buf, n), ssize_t(n));
    }

    int mFd = -1;
    Owner mOwner;
    ZoMsgOutBuffer<Owner> mOut;
    ZoMsgInBuffer mIn;
    std::vector<Message> mMessages;
    size_t mTaken = 0;
    size_t mSent = 0;
};

// Starts the simulator without its video and audio streams, for tests that do not read them.
const std::vector<std::string> kNoMedia = {"--no-video", "--no-audio"};

Body::ToviInfo ParseInfo(const Port::Message& m) {
    Body::ToviInfo info;
    // Copies at most the record's size, so a shorter body leaves the rest of the fields as they
    // were constructed.
    std::memcpy(&info, m.body.data(), std::min(m.body.size(), sizeof info));
    return info;
}

TEST(SimEndToEndTest, AnswersInfoRequestsPingsAndReportsStateAtTheConfiguredInterval) {
    SimProcess sim;
    // The uid is given in hex and the AV version as 1.8, and the id is built from both.
    sim.Start({"--no-video", "--no-audio", "--uid", "1234ABCD5678", "--av-version", "1.8"});
    const std::string id = sim.Entry()["id"];
    EXPECT_EQ(id, ZotSimIdentity::MakeId(0x1234ABCD5678ULL, 1, 8));
    // The version's digits end the id, so 1.8 gives "18" after the eight leading characters.
    EXPECT_EQ(id.substr(8), "18");
    Port port(sim.Entry()["serial"]);
    ASSERT_TRUE(port.IsOpen());

    port.Send(Type::Ping, Body::PingType{Body::PingType::kRequestInfo});
    Port::Message m;
    ASSERT_TRUE(port.WaitFor(Type::ToviInfo, m));
    // The size check guards the field reads below, which copy the body into the packed record.
    ASSERT_EQ(m.body.size(), 131u);
    Body::ToviInfo info = ParseInfo(m);
    // The records are packed: unary + compares the fields by value.
    EXPECT_EQ(+info.messageVersionMajor, 1);
    EXPECT_EQ(+info.messageVersionMinor, 4);
    // The uid given on the command line comes back in the record.
    EXPECT_EQ(+info.uid, 0x1234ABCD5678ULL);
    EXPECT_STREQ(info.boardName, "Tovi Simulator");
    EXPECT_EQ(+info.firmwareVersionMajor, 1);
    EXPECT_EQ(+info.firmwareVersionMinor, 24);
    EXPECT_EQ(+info.sku, 1);
    EXPECT_EQ(+info.features, 2u);
    char hash[16];
    // %08X gives eight upper-case hex digits, the same form as the first eight characters of the
    // id.
    std::snprintf(hash, sizeof hash, "%08X", ZotSimIdentity::HashUid(info.uid));
    EXPECT_EQ(id.substr(0, 8), hash) << "the camera id leads with the hash of the reported uid";

    port.Send(Type::Ping, Body::PingType{Body::PingType::kKeepAlive});
    ASSERT_TRUE(port.WaitFor(Type::Ping, m));

    // The control command changes the message version reported from then on, so the next info
    // request answers minor 3.
    EXPECT_EQ(sim.Ctl("version 1.3"), "ok version 1.3\n");
    port.Send(Type::Ping, Body::PingType{Body::PingType::kRequestInfo});
    ASSERT_TRUE(port.WaitFor(Type::ToviInfo, m));
    EXPECT_EQ(+ParseInfo(m).messageVersionMinor, 3);

    // State reports follow the interval of the last configuration.
    Body::ToviConfig config;
    // 50 ms between state reports; the forced legacy keyboard shows up as a state bit further
    // down.
    config.stateReportInterval = 50;
    config.forceKeyboardInLegacyMode = 1;
    port.Send(Type::ToviConfig, config);
    ASSERT_TRUE(port.WaitFor(Type::ToviLog, m)) << "the configuration is acknowledged in the Tovi's log";
    port.Forget();
    // Once the configuration is acknowledged, earlier messages are dropped and one second of
    // traffic is collected.
    port.Pump(1000);
    const size_t states = port.Count(Type::ToviState);
    // The lower bound leaves room for a slow machine, and the upper bound allows a couple of
    // reports more than 20.
    EXPECT_GE(states, 5u);
    EXPECT_LE(states, 22u) << "1 s at 50 ms gives about 20 reports";
    ASSERT_TRUE(port.WaitFor(Type::ToviState, m));
    // A state report is 10 bytes and is copied whole into the record.
    ASSERT_EQ(m.body.size(), 10u);
    Body::ToviState state;
    std::memcpy(&state, m.body.data(), sizeof state);
    // With the legacy keyboard forced on, states holds that bit alone, and temperature reads 42.
    EXPECT_EQ(+state.states, uint64_t(Body::ToviState::kKeyboardLegacyMode));
    EXPECT_EQ(+state.temperature, 42);

    // A KeyboardLegacyMode message with 0 turns the mode off, so the reports that follow carry no
    // state bits.
    port.Send(Type::KeyboardLegacyMode, uint8_t(0));
    port.Pump(100);
    port.Forget(); // reports sent before the switch
    ASSERT_TRUE(port.WaitFor(Type::ToviState, m));
    std::memcpy(&state, m.body.data(), sizeof state);
    EXPECT_EQ(+state.states, 0u);

    // After Disconnect the reports pause until the application speaks again.
    port.SendBytes(Type::Disconnect, "");
    // The 150 ms lets reports already on the way arrive before they are dropped; the next 400 ms
    // must then be quiet.
    port.Pump(150);
    port.Forget();
    port.Pump(400);
    EXPECT_EQ(port.Count(Type::ToviState), 0u);
}

TEST(SimEndToEndTest, TypedTextAndMouseReachTheTarget) {
    SimProcess sim;
    sim.Start(kNoMedia);
    Port port(sim.Entry()["serial"]);
    ASSERT_TRUE(port.IsOpen());
    // Each press is followed by the all-zero up record, which releases the keys; the screen check
    // below expects the two presses as "Hi".
    const Body::Keyboard shiftH{0x02, 0, {0x0B}}, i{0, 0, {0x0C}}, up{};
    port.Send(Type::Keyboard, shiftH);
    port.Send(Type::Keyboard, up);
    port.Send(Type::Keyboard, i);
    port.Send(Type::Keyboard, up);
    // Both \r\n and a lone \n end a line, so the paste continues the first line and then starts
    // two more.
    port.SendBytes(Type::PasteText, " there\r\n\nthird line");
    // The expected x 860 and y 590 are 960 - 100 and 540 + 50, so -100 and 50 act as moves from
    // that point; 2 comes back as the wheel count.
    const Body::Mouse move{1, -100, 50, 2, 0};
    port.Send(Type::Mouse, move);
    // The screen is polled because the input reaches it asynchronously, and the last screen is
    // printed on failure.
    ASSERT_TRUE(WaitUntil([&] { return sim.Ctl("screen") == "Hi there\n \nthird line\n\n"; }, 3000))
        << sim.Ctl("screen");
    // 4 matches the four Keyboard records sent, so the pasted text does not add to this count.
    EXPECT_EQ(sim.Ctl("keys"), "4\n");
    EXPECT_EQ(sim.Ctl("mouse"), "x 860 y 590 buttons 0x01 presses 1 wheel 2 pan 0 reports 1\n");
}

// The serial console through the link, answers that come at once and those
// the link sends out over time (seq's numbers).
TEST(SimEndToEndTest, SerialConsoleAnswersOverTheLink) {
    SimProcess sim;
    sim.Start(kNoMedia);
    Port port(sim.Entry()["serial"]);
    ASSERT_TRUE(port.IsOpen());
    Body::ToviConfig config;
    // In SideUart mode the console bytes travel in VTermData messages both ways.
    config.features.vTermMode = ZoConfig::VPortMode::SideUart;
    port.Send(Type::ToviConfig, config);
    Port::Message m;
    ASSERT_TRUE(port.WaitFor(Type::ToviLog, m)) << "the configuration is acknowledged in the Tovi's log";

    std::string console;
    // Sends the keys, then gathers VTermData into one shared transcript for up to five seconds,
    // until `want` appears after what was already there.
    auto typeAndWait = [&](const std::string& keys, const std::string& want) {
        port.SendBytes(Type::VTermData, keys);
        const size_t from = console.size();
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (console.find(want, from) == std::string::npos && Clock::now() < end) {
            Port::Message data;
            // Waiting at most 100 ms per message lets the five-second deadline be checked between
            // messages.
            if (port.WaitFor(Type::VTermData, data, 100))
                console.append(data.body.begin(), data.body.end());
        }
        return console.find(want, from) != std::string::npos;
    };
    // A lone carriage return makes the target print its login prompt.
    ASSERT_TRUE(typeAndWait("\r", "login: ")) << console;
    ASSERT_TRUE(typeAndWait("alice\r", "Password: ")) << console;
    // The shell prompt is coloured with ANSI escapes and ends with the reset sequence followed by
    // "$ ".
    ASSERT_TRUE(typeAndWait("secret\r", "~\x1b[0m$ ")) << console;
    // The console echoes the typed command and ends every line with \r\n.
    const struct {
        const char* typed;
        const char* answer; // followed by the next prompt
    } cases[] = {
        {"uname\r", "uname\r\nLinux\r\n"},
        {"seq 3\r", "seq 3\r\n1\r\n2\r\n3\r\n"},
        {"seq 2 4\r", "seq 2 4\r\n2\r\n3\r\n4\r\n"},
    };
    for (const auto& c : cases) {
        // Waiting for the start of the next coloured prompt shows that the output is complete and
        // the shell is ready again.
        const std::string want = std::string(c.answer) + "\x1b[1;32malice@target";
        // On failure the transcript from the last prompt onwards is printed.
        EXPECT_TRUE(typeAndWait(c.typed, want)) << c.typed << " -> " << console.substr(console.rfind("$ "));
    }
}

TEST(SimEndToEndTest, UnplugRemovesTheEntryAndTheSerialPortAndReplugRestoresThem) {
    SimProcess sim;
    sim.Start(kNoMedia);
    const std::string serial = sim.Entry()["serial"];
    {
        Port port(serial);
        ASSERT_TRUE(port.IsOpen());
        // The registry entry file is gone as soon as the unplug is answered.
        EXPECT_EQ(sim.Ctl("unplug"), "ok unplugged\n");
        EXPECT_NE(access(sim.EntryPath().c_str(), F_OK), 0);
        // The open port hangs up, as a USB serial port does when its device goes.
        pollfd p{port.Fd(), POLLIN, 0};
        // Waits up to 2 s for the hang-up; either POLLHUP or POLLERR passes the check.
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    }
    // Checked after the port has been closed at the end of the block.
    EXPECT_NE(access(serial.c_str(), F_OK), 0) << "the serial device is gone";
    EXPECT_EQ(sim.Ctl("unplug"), "error: already unplugged\n");

    const std::string answer = sim.Ctl("replug");
    // Only the start of the answer is compared, so the new serial path after "/d" need not equal
    // the old one.
    EXPECT_EQ(answer.compare(0, 24, "ok plugged in, serial /d"), 0) << answer;
    ASSERT_EQ(access(sim.EntryPath().c_str(), F_OK), 0);
    // The entry is read again because the new serial path is taken from it.
    sim.Reload();
    Port port(sim.Entry()["serial"]);
    ASSERT_TRUE(port.IsOpen());
    port.Send(Type::Ping, Body::PingType{Body::PingType::kRequestInfo});
    Port::Message m;
    EXPECT_TRUE(port.WaitFor(Type::ToviInfo, m));
}

TEST(SimEndToEndTest, FaultsDamageDropOrSilenceTheTovisFrames) {
    SimProcess sim;
    sim.Start(kNoMedia);
    Port port(sim.Entry()["serial"]);
    ASSERT_TRUE(port.IsOpen());
    const Body::PingType keepAlive{Body::PingType::kKeepAlive};
    // Answers are collected for 300 ms after the last ping; a round that
    // has them all ends early, and one still short of them waits up to 3 s
    // (a starved machine), so only silence takes the whole time.
    auto pingRound = [&](int count) {
        // Every round starts with no stored messages, so Count gives the answers of this round
        // only.
        port.Forget();
        for (int n = 0; n < count; ++n) {
            port.Send(Type::Ping, keepAlive);
            // Reading between sends takes answers off the link as they come.
            port.Pump(5);
        }
        // Returns as soon as every ping has been answered.
        port.Pump(300, [&] { return port.Count(Type::Ping) >= size_t(count); });
        return port.Count(Type::Ping);
    };
    auto fullRound = [&](int count) {
        size_t answers = pingRound(count);
        // A full round waits up to 3 s more for slow answers; answers is refreshed on every check,
        // so it holds the last count.
        port.Pump(3000, [&] { return (answers = port.Count(Type::Ping)) >= size_t(count); });
        return answers;
    };
    // Before a fault changes: the simulator has taken every ping sent so far
    // and what it answered has been read, so that a lagging simulator does
    // not answer an earlier round's pings under the next round's fault.
    auto settle = [&] {
        // The trailing comma keeps a count of 5 from matching a received count of 50.
        const std::string taken = "messages: received " + std::to_string(port.Sent()) + ",";
        EXPECT_TRUE(WaitUntil([&] { return sim.Ctl("status").find(taken) != std::string::npos; }, 5000))
            << sim.Ctl("status");
        // Reads 200 ms more to take in answers the simulator sent while catching up.
        port.Pump(200);
    };
    // With no fault, all 10 pings are answered.
    ASSERT_EQ(fullRound(10), 10u);

    EXPECT_EQ(sim.Ctl("noise 30"), "ok noise 30%\n");
    // Counter values from before the noise round, so the comparison below covers this round only.
    const uint32_t preambles = port.In().GetPreamblesFound(), popped = port.In().GetMessagesPopped();
    // With 30% noise, fewer than 30 of the 40 answers get through whole.
    EXPECT_LT(pingRound(40), 30u);
    EXPECT_GT(port.In().GetPreamblesFound() - preambles, port.In().GetMessagesPopped() - popped)
        << "frames start but arrive damaged";

    settle();
    EXPECT_EQ(sim.Ctl("noise 0"), "ok noise 0%\n");
    EXPECT_EQ(sim.Ctl("drop 100"), "ok drop 100%\n");
    // With every frame dropped, no answer arrives in the 300 ms after the pings.
    EXPECT_EQ(pingRound(5), 0u);
    settle();
    EXPECT_EQ(sim.Ctl("drop 0"), "ok drop 0%\n");
    EXPECT_EQ(sim.Ctl("silent on"), "ok silent on\n");
    // Silent mode also gives no answers; the full round after it is turned off shows that the link
    // works again.
    EXPECT_EQ(pingRound(5), 0u);
    settle();
    EXPECT_EQ(sim.Ctl("silent off"), "ok silent off\n");
    EXPECT_EQ(fullRound(5), 5u);
}

TEST(SimEndToEndTest, BadCommandsGetAnErrorAndQuitRemovesTheEntry) {
    SimProcess sim;
    sim.Start(kNoMedia);
    // Unknown names, malformed or out-of-range values and missing arguments must each get an
    // answer starting "error: ".
    for (const char* bad :
         {"bogus", "video 1280x720", "noise 101", "noise abc", "drop -1", "silent maybe", "version 1",
          "video 123x45", "video 1920x1080@0", "log 0", "audio loud", "type"}) {
        const std::string answer = sim.Ctl(bad);
        EXPECT_EQ(answer.compare(0, 7, "error: "), 0) << bad << " -> " << answer;
        // The only newline is the last character, so the answer is exactly one line.
        EXPECT_EQ(answer.find('\n'), answer.size() - 1) << "one line for " << bad;
    }
    const std::string status = sim.Ctl("status");
    // status is a multi-line block that includes the plugged state.
    EXPECT_NE(status.find("plugged: yes\n"), std::string::npos);
    EXPECT_EQ(status.substr(status.size() - 2), "\n\n") << "a block ends with an empty line";
    EXPECT_EQ(sim.Ctl("quit"), "ok quitting\n");
    // quit ends the process with exit status 0 and removes the registry entry.
    const int status2 = sim.WaitExit();
    EXPECT_TRUE(WIFEXITED(status2) && WEXITSTATUS(status2) == 0);
    EXPECT_NE(access(sim.EntryPath().c_str(), F_OK), 0);
}

TEST(SimEndToEndTest, HidAnswersTheResolutionCommandAndRecordsTheCode) {
    SimProcess sim;
    sim.Start(kNoMedia);
    EXPECT_EQ(sim.Entry()["hid"]["vendorId"], 13407);
    EXPECT_EQ(sim.Entry()["hid"]["serial"], sim.Entry()["id"]);
    const std::string path = sim.Entry()["hid"]["socket"];
    // SEQPACKET keeps message boundaries, so each recv returns one whole reply.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strncpy with the size less one, into the zeroed address, leaves the path terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto exchange = [&](std::vector<uint8_t> request) {
        EXPECT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        std::vector<uint8_t> reply(64);
        const ssize_t n = recv(fd, reply.data(), reply.size(), 0);
        // A failed recv returns a negative count, which yields an empty reply instead of a
        // negative size.
        reply.resize(size_t(std::max<ssize_t>(n, 0)));
        return reply;
    };
    struct Case {
        uint8_t command, code, result;
    } cases[] = {{0x0A, 10, 0}, {0x0A, 16, 0}, {0x0A, 99, 1}, {0x0B, 1, 2}};
    for (const Case& c : cases) {
        // A request starting with 1 carries the command at byte 2 and the code at byte 4, and its
        // reply is 9 followed by three zeros.
        EXPECT_EQ(exchange({1, 0, c.command, 4, c.code, 0, 0, 0, 0, 0}), (std::vector<uint8_t>{9, 0, 0, 0}));
        // A request starting with 2 reads back 13 bytes, with the command at byte 5 and the result
        // at byte 6.
        const std::vector<uint8_t> got = exchange({2, 0, 9, 0});
        ASSERT_EQ(got.size(), 13u);
        EXPECT_EQ(got[5], c.command);
        EXPECT_EQ(got[6], c.result) << "code " << int(c.code);
    }
    // A request with an unknown first byte is answered with four 0xFF bytes.
    EXPECT_EQ(exchange({7}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    close(fd);
    // 99 was the last code sent and got result 1, yet it is still recorded.
    EXPECT_EQ(sim.Ctl("edid"), "99\n") << "the last code set is recorded";
}

TEST(SimEndToEndTest, DeliversA1080p60StreamWithoutSequenceGapsAndAudioBlocks) {
    SimProcess sim;
    // At 60 fps, 64 slots hold just over one second of frames.
    sim.Start({"--video-slots", "64"}); // a second of slack for a reader on a busy machine
    ASSERT_EQ(sim.Entry()["camera"]["width"], 1920);
    ASSERT_EQ(sim.Entry()["camera"]["name"], "Tovi (" + sim.Entry()["id"].get<std::string>() + ")");
    ZotSimMediaReader video;
    std::string error;
    // The name of the camera's shared memory comes from the registry entry.
    ASSERT_TRUE(video.Open(sim.Entry()["camera"]["shm"], ZotSimMedia::Kind::Video, error)) << error;

    // 240 consecutive frames: four seconds of video.
    constexpr int kFrames = 240;
    std::vector<uint64_t> seqs, stamps;
    bool shapeOk = true;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (int(seqs.size()) < kFrames && Clock::now() < deadline) {
        const auto result = video.Read([&](const ZotSimMediaReader::View& v) {
            // YUY2 takes two bytes per pixel, so the pitch is 1920 × 2 = 3840 and the size is 1920
            // × 1080 × 2 = 4147200 bytes.
            shapeOk = shapeOk && v.width == 1920 && v.height == 1080 && v.pitch == 3840 && v.fps == 60 &&
                      v.size == 1920u * 1080u * 2u && v.fourcc == ZotSimMedia::kFourccYuy2;
            seqs.push_back(v.seq);
            stamps.push_back(v.timestampNs);
        });
        // When no frame is waiting it sleeps 2 ms before trying again; after a frame it loops at
        // once.
        if (result == ZotSimMediaReader::Result::NoFrame)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(int(seqs.size()), kFrames);
    EXPECT_TRUE(shapeOk);
    EXPECT_EQ(video.GetMissed(), 0u) << "the reader fell more than the ring behind";
    for (size_t k = 1; k < seqs.size(); ++k)
        ASSERT_EQ(seqs[k], seqs[k - 1] + 1) << "gap after " << seqs[k - 1];
    // The frames were due at 60 per second: their stamps are 1/60 s apart (the
    // median, so that one clock restart of a starved producer does not count).
    std::vector<uint64_t> spacing;
    for (size_t k = 1; k < stamps.size(); ++k)
        spacing.push_back(stamps[k] - stamps[k - 1]);
    // nth_element moves the median to the middle index without a full sort.
    std::nth_element(spacing.begin(), spacing.begin() + long(spacing.size() / 2), spacing.end());
    // The stamps are in nanoseconds, so dividing by 1e6 gives milliseconds, which must be within
    // 0.01 ms of 16.667.
    EXPECT_NEAR(double(spacing[spacing.size() / 2]) / 1e6, 1000.0 / 60.0, 0.01);

    // A new mode reaches the stream and the registry entry.
    EXPECT_EQ(sim.Ctl("video 640x480@30"), "ok video 640x480@30\n");
    // The registry entry is read again to see the new mode.
    sim.Reload();
    EXPECT_EQ(sim.Entry()["camera"]["width"], 640);
    EXPECT_EQ(sim.Entry()["camera"]["fps"], 30);
    ZotSimMediaReader::View small;
    EXPECT_TRUE(WaitUntil([&] {
        // Reads with the same true argument used below to skip older frames, so frames of the new
        // mode are seen without draining the ring first.
        video.Read([&](const ZotSimMediaReader::View& v) { small = v; }, true);
        return small.width == 640 && small.height == 480 && small.fps == 30;
    }));

    ZotSimMediaReader audio;
    ASSERT_TRUE(audio.Open(sim.Entry()["audio"]["shm"], ZotSimMedia::Kind::Audio, error)) << error;
    EXPECT_EQ(audio.GetLimits().sampleRate, 48000u);
    EXPECT_EQ(audio.GetLimits().channels, 2u);
    // Reads `blocks` audio blocks, waiting up to 3 s for each, and returns the largest absolute
    // sample, or -1 if the blocks stop coming.
    auto loudest = [&](int blocks) {
        int peak = 0, got = 0;
        while (got < blocks && WaitUntil(
                                   [&] {
                                       return audio.Read([&](const ZotSimMediaReader::View& v) {
                                           // 1920 bytes are 960 16-bit samples, which is 480 per
                                           // channel with two channels, or 10 ms at 48 kHz.
                                           EXPECT_EQ(v.size, 1920u);
                                           const auto* s = reinterpret_cast<const int16_t*>(v.data);
                                           for (uint32_t k = 0; k < v.size / 2; ++k)
                                               peak = std::max(peak, std::abs(int(s[k])));
                                           ++got;
                                       }) == ZotSimMediaReader::Result::Frame;
                                   },
                                   3000)) {
        }
        return got == blocks ? peak : -1;
    };
    // The default signal peaks above 4000 within 10 blocks.
    EXPECT_GT(loudest(10), 4000);
    EXPECT_EQ(sim.Ctl("audio silence"), "ok audio silence\n");
    // The pause gives the producer time to switch before the older blocks are skipped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audio.Read([](const ZotSimMediaReader::View&) {}, true); // skip what was made before the switch
    EXPECT_EQ(loudest(10), 0);
}

TEST(SimEndToEndTest, SeveralSimulatorsRunSideBySideAndCtlPicksOne) {
    // An entry left by a simulator that died goes when the next one starts.
    const std::string dir = MakeTempDir();
    std::filesystem::create_directories(dir + "/devices");
    std::filesystem::permissions(dir + "/devices", std::filesystem::perms::owner_all);
    // The test expects no running process to have this pid, so the entry counts as stale.
    std::ofstream(dir + "/devices/DEAD00000017.json") << R"({"id": "DEAD00000017", "pid": 2147483600})";
    SimProcess first, second;
    first.Start(kNoMedia, dir);
    EXPECT_FALSE(std::filesystem::exists(dir + "/devices/DEAD00000017.json"));
    // The second simulator uses the first one's runtime directory, so their entries sit side by
    // side.
    second.Start(kNoMedia, first.Dir());
    EXPECT_NE(first.Entry()["id"], second.Entry()["id"]);
    EXPECT_NE(first.Entry()["serial"], second.Entry()["serial"]);

    auto run = [](const std::string& args, std::string& out) {
        // Runs the program at the path the build supplies; stderr is joined to stdout so that
        // error messages can be searched.
        FILE* p = popen((std::string(ZT_TOVI_SIM) + " " + args + " 2>&1").c_str(), "r");
        char buf[512];
        out.clear();
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        const int status = pclose(p);
        // A child that did not exit normally gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    const std::string where = " --runtime-dir " + dir;
    // With two simulators and no --id, ctl cannot choose one and exits with 2.
    EXPECT_EQ(run("ctl" + where + " keys", out), 2);
    EXPECT_NE(out.find("several simulated Tovis"), std::string::npos) << out;
    EXPECT_EQ(run("ctl" + where + " --id " + second.Entry()["id"].get<std::string>() + " keys", out), 0);
    // The second simulator has received no keys.
    EXPECT_EQ(out, "0\n");
    // An unknown command sent through ctl exits with 1.
    EXPECT_EQ(run("ctl" + where + " --id " + second.Entry()["id"].get<std::string>() + " bogus", out), 1);
    const std::string empty = MakeTempDir();
    // A runtime directory with no simulator in it also exits with 1.
    EXPECT_EQ(run("ctl --runtime-dir " + empty + " status", out), 1);
    EXPECT_NE(out.find("no simulated Tovi is running"), std::string::npos) << out;
    std::filesystem::remove_all(empty);
    // An unknown option exits with 2, like the ambiguous ctl call, while --help exits with 0.
    EXPECT_EQ(run("--no-such-option", out), 2);
    EXPECT_NE(out.find("unknown option"), std::string::npos);
    EXPECT_EQ(run("--help", out), 0);
    EXPECT_NE(out.find("Usage: tovi-sim"), std::string::npos);
    first.Stop();
    second.Stop();
    std::filesystem::remove_all(dir);
}
} // namespace
