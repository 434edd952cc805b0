// The control socket: the request parser, the command-line client, the
// server over a real socket with stand-in dependencies (hostile clients,
// paced screen readings), the peer rule and the main-thread hand-over.
#include "app/ZocControlClient.h"
#include "app/ZocControlProtocol.h"
#include "app/ZocControlServer.h"
#include "app/ZocControlService.h"
#include "app/ZocMainThreadTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using P = ZocControlProtocol;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Each line is parsed on its own. An accepted line expects no error text. A refused line must give
// an error containing the fragment, and the cases cover version, shape, unknown commands and
// arguments, and range checks on each command's fields.
TEST(ZocControlProtocol, Requests) {
    struct Case {
        const char* line;
        const char* error; // nullptr: accepted
    } cases[] = {
        {R"({"v":1,"id":7,"cmd":"status"})", nullptr},
        {R"({"v":1,"cmd":"type","text":""})", nullptr},
        {R"({"v":1,"cmd":"key","combos":["ctrl+alt+Delete","F2"]})", nullptr},
        {R"({"v":1,"cmd":"wait-text","pattern":"login:","timeout":1.5,"region":[0,0,10,10]})", nullptr},
        {R"({"v":1,"cmd":"power","action":"press","ms":5000})", nullptr},
        {R"({"v":1,"cmd":"disk-get","source":"/A.TXT","destination":"/tmp/a"})", nullptr},
        {R"({"v":2,"cmd":"status"})", "version"},
        {R"({"cmd":"status"})", "version"},
        {R"([1,2])", "JSON object"},
        {R"({"v":1,"cmd":"status")", "JSON object"},
        {R"({"v":1,"cmd":"reboot"})", "unknown command"},
        {R"({"v":1,"cmd":"status","extra":1})", "unknown argument"},
        {R"({"v":1,"id":-1,"cmd":"status"})", "\"id\""},
        {R"({"v":1,"cmd":"type"})", "missing \"text\""},
        {R"({"v":1,"cmd":"type","text":"a\u0000b"})", "zero byte"},
        {R"({"v":1,"cmd":"key","combos":[]})", "combos"},
        {R"({"v":1,"cmd":"key","combos":["ctrl+a+b"]})", "more than one key"},
        {R"({"v":1,"cmd":"mouse-move","dx":10001,"dy":0})", "from -10000 to 10000"},
        {R"({"v":1,"cmd":"mouse-move","dx":1.5,"dy":0})", "integer"},
        {R"({"v":1,"cmd":"mouse-click","button":"fourth"})", "left, right or middle"},
        {R"({"v":1,"cmd":"power","action":"press"})", "missing \"ms\""},
        {R"({"v":1,"cmd":"power","action":"press","ms":5})", "from 10 to 10000"},
        {R"({"v":1,"cmd":"power","action":"on","ms":500})", "press only"},
        {R"({"v":1,"cmd":"screenshot","path":"shot.png"})", "absolute"},
        {R"({"v":1,"cmd":"wait-text","pattern":"(","timeout":1})", "bad pattern"},
        {R"({"v":1,"cmd":"wait-text","pattern":"x","timeout":-1})", "seconds"},
        {R"({"v":1,"cmd":"wait-text","pattern":"x","timeout":1e300})", "seconds"},
        {R"({"v":1,"cmd":"text","region":[0,0,0,10]})", "out of range"},
        {R"({"v":1,"cmd":"disk-put","source":"rel","destination":"/A"})", "absolute"},
        {"[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]", "nested"},
    };
    for (const Case& c : cases) {
        P::Request request;
        std::string error;
        const bool ok = P::ParseRequest(c.line, request, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.line << ": " << error;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        }
    }
    P::Request request;
    std::string error;
    // One byte over kMaxRequestBytes is refused even though it is only spaces.
    EXPECT_FALSE(P::ParseRequest(std::string(P::kMaxRequestBytes + 1, ' '), request, error));
}

// Each accepted combo yields a modifier mask and a list of usages in the order the names are
// given. Names match without regard to case, as "F2" and "f13" show. A repeated modifier, as in
// "ctrl+ctrl+c", appears once in both the mask and the list.
TEST(ZocControlProtocol, KeyCombos) {
    struct Case {
        const char* text;
        uint8_t modifiers;
        std::vector<uint8_t> usages;
    } cases[] = {
        {"ctrl+alt+Delete", 0x05, {0xE0, 0xE2, 0x4C}},
        {"F2", 0, {0x3B}},
        {"f13", 0, {0x68}},
        {"super+r", 0x08, {0xE3, 0x15}},
        {"Shift", 0x02, {0xE1}},
        {"altgr+2", 0x40, {0xE6, 0x1F}},
        {"ctrl+ctrl+c", 0x01, {0xE0, 0x06}},
        {"Enter", 0, {0x28}},
        {"0", 0, {0x27}},
    };
    for (const Case& c : cases) {
        P::KeyCombo combo;
        std::string error;
        ASSERT_TRUE(P::ParseKeyCombo(c.text, combo, error)) << c.text << ": " << error;
        EXPECT_EQ(combo.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(combo.usages, c.usages) << c.text;
    }
    // Refused: empty parts, two plain keys, an unknown modifier, and function keys such as F0 and
    // F25.
    for (const char* bad : {"", "ctrl+", "+a", "a+b", "F25", "F0", "hyper+x", "ctrl++"}) {
        P::KeyCombo combo;
        std::string error;
        EXPECT_FALSE(P::ParseKeyCombo(bad, combo, error)) << bad;
    }
    P::Region region;
    std::string error;
    // The third of the four numbers is the width. The bad list has three or five numbers, a zero
    // size, a negative value, letters and trailing text.
    EXPECT_TRUE(P::ParseRegion("10,20,300,40", region, error));
    EXPECT_EQ(region.width, 300);
    for (const char* bad : {"1,2,3", "1,2,3,0", "1,2,3,4,5", "-1,2,3,4", "a,b,c,d", "1,2,3,4x"})
        EXPECT_FALSE(P::ParseRegion(bad, region, error)) << bad;
}

// Parse turns arguments into the request object. "/home/u" is the folder that relative paths are
// joined to, so "a.png" and "dir/f.bin" become absolute. "--" ends the options, so "--json"
// becomes typed text. "disk put" with one path puts the file at the root under its base name.
// Comparing parsed JSON ignores key order.
TEST(ZocControlClient, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* request; // nullptr: a usage error
    } cases[] = {
        {{"status", "--json"}, R"({"cmd":"status"})"},
        {{"type", "a", "b"}, R"({"cmd":"type","text":"a b"})"},
        {{"mouse", "move", "-5", "7"}, R"({"cmd":"mouse-move","dx":-5,"dy":7})"},
        {{"mouse", "click"}, R"({"button":"left","cmd":"mouse-click"})"},
        {{"power", "press", "4500"}, R"({"action":"press","cmd":"power","ms":4500})"},
        {{"screenshot", "a.png"}, R"({"cmd":"screenshot","path":"/home/u/a.png"})"},
        {{"text", "--region", "1,2,3,4"}, R"({"cmd":"text","region":[1,2,3,4]})"},
        {{"wait-text", "x", "--timeout", "2.5"}, R"({"cmd":"wait-text","pattern":"x","timeout":2.5})"},
        {{"disk", "put", "dir/f.bin"},
         R"({"cmd":"disk-put","destination":"/f.bin","source":"/home/u/dir/f.bin"})"},
        {{"disk", "get", "/F.BIN"}, R"({"cmd":"disk-get","destination":"/home/u/F.BIN","source":"/F.BIN"})"},
        {{"--", "type", "--json"}, R"({"cmd":"type","text":"--json"})"},
        {{}, nullptr},
        {{"status", "extra"}, nullptr},
        {{"key", "ctrl+"}, nullptr},
        {{"mouse", "move", "1"}, nullptr},
        {{"power", "press"}, nullptr},
        {{"power", "on", "--region", "1,2,3,4"}, nullptr},
        {{"text", "--timeout", "3"}, nullptr},
        {{"wait-text", "x", "--timeout", "soon"}, nullptr},
        {{"record", "pause"}, nullptr},
        {{"status", "--colour"}, nullptr},
    };
    for (const Case& c : cases) {
        ZocControlClient::Parsed parsed;
        std::string error;
        const bool ok = ZocControlClient::Parse(c.args, "/home/u", parsed, error);
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        // Every refusal must also leave an error message for the user.
        EXPECT_EQ(ok, c.request != nullptr) << label << error;
        if (ok && c.request) {
            EXPECT_EQ(parsed.request, json::parse(c.request)) << label << parsed.request.dump();
        }
        if (!ok) {
            EXPECT_FALSE(error.empty()) << label;
        }
    }
}

// Only equal user ids pass; root connecting to another user's server is refused too.
TEST(ZocControlServer, OnlyTheSameUserIsServed) {
    EXPECT_TRUE(ZocControlServer::PeerAllowed(1000, 1000));
    EXPECT_FALSE(ZocControlServer::PeerAllowed(1001, 1000));
    EXPECT_FALSE(ZocControlServer::PeerAllowed(0, 1000)); // not even root's own scripts for another user
}

TEST(ZocControlService, MouseReportsFitTheirBytes) {
    // 300 and -130 are split over three reports whose sums give back the totals.
    auto reports = ZocControlService::MouseReports(300, -130, 0, 0);
    ASSERT_EQ(reports.size(), 3u);
    int x = 0, y = 0;
    for (auto& r : reports) {
        x += r.x;
        y += r.y;
    }
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, -130);
    // A button argument gives a press report followed by a release with no buttons.
    reports = ZocControlService::MouseReports(0, 0, 2, 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].buttons, 2);
    EXPECT_EQ(reports[1].buttons, 0); // released
    // A wheel amount of -200 is split over two reports.
    reports = ZocControlService::MouseReports(0, 0, 0, -200);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].wheel + reports[1].wheel, -200);
}

// Open comes first. Call from another thread blocks until the main thread's RunPending runs the
// task, then returns true.
TEST(ZocMainThreadTasks, CallWaitsForTheMainThreadAndEndsAtClose) {
    ZocMainThreadTasks::Open();
    std::atomic<bool> ran{false};
    std::thread caller([&] { EXPECT_TRUE(ZocMainThreadTasks::Call([&] { ran = true; }, 10000)); });
    // This thread plays the main thread, polling the queue every millisecond until the task has
    // run.
    while (!ran) {
        ZocMainThreadTasks::RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    caller.join();
    // Nobody runs the queue: the caller gives up at its timeout, or at once
    // when the queue closes.
    EXPECT_FALSE(ZocMainThreadTasks::Call([] {}, 50));
    auto start = Clock::now();
    // The timeout is 60 s, but Close wakes the caller and Call returns false. The 30 s bound only
    // shows that it did not wait out its timeout.
    std::thread waiting([] { EXPECT_FALSE(ZocMainThreadTasks::Call([] {}, 60000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZocMainThreadTasks::Close();
    waiting.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    // After Close nothing more is queued.
    EXPECT_FALSE(ZocMainThreadTasks::Post([] {}));
}

// A server on a private socket with stand-in dependencies.
class ControlServerTest : public ::testing::Test {
protected:
    // The socket lies in a "run" subfolder that does not exist yet; Start creates it, as the
    // permission checks later show.
    void SetUp() override {
        char pattern[] = "/tmp/zt-ctl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mPath = mDir + "/run/control";
    }
    void TearDown() override {
        // The server goes first, so its socket is closed before the folder is removed.
        mServer.reset();
        std::filesystem::remove_all(mDir);
    }
    void Start(ZocControlServer::Limits limits = {}) {
        ZocControlServer::Deps deps;
        deps.toviConnected = [this] { return mConnected.load(); };
        // Status always reports connected, whatever mConnected holds, which is why it still
        // answers after the Tovi is gone.
        deps.status = [] { return ZocControlServer::Outcome{P::Done, {{"connected", true}}, {}}; };
        deps.typeText = [this](const std::string& text) {
            mTyped += text;
            return ZocControlServer::Outcome{};
        };
        // Counts readings in progress and keeps the highest count, so a test can tell whether two
        // readings overlapped. The 20 ms sleep gives an overlap time to show. mReads numbers the
        // readings and chooses the screen text.
        deps.readScreenText = [this](const std::optional<P::Region>&) {
            const int now = ++mReading;
            mMaxReadings = std::max(mMaxReadings.load(), now);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ZocControlServer::ScreenText text{true, mScreen(++mReads), {}};
            --mReading;
            return text;
        };
        mServer = std::make_unique<ZocControlServer>(mPath, deps, limits);
        std::string error;
        // Start fails, with a reason in error, when the socket folder or another instance stands
        // in the way, as later tests check.
        ASSERT_TRUE(mServer->Start(error)) << error;
    }
    // Runs the client with `args`; its exit status, standard output in `out`.
    int Ctl(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        // The client is pointed at this test's private socket, ahead of its own arguments.
        args.insert(args.begin(), {"--socket", mPath});
        FILE* o = tmpfile();
        FILE* e = tmpfile();
        const int status = ZocControlClient::Main(args, o, e);
        auto read = [](FILE* f) {
            // Each file's position is at the end of what was written, so ftell gives its size and
            // the read fills that many bytes.
            std::string text(size_t(ftell(f)), '\0');
            rewind(f);
            text.resize(fread(text.data(), 1, text.size(), f));
            fclose(f);
            return text;
        };
        std::string outText = read(o), errText = read(e);
        if (out)
            *out = outText;
        if (err)
            *err = errText;
        return status;
    }
    int Connect() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", mPath.c_str());
        // Connects directly, without the client, so a test can send raw or broken bytes.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        // Reads until the server closes the connection (0) or an error occurs (negative).
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            text.append(buffer, size_t(n));
        return text;
    }
    bool WaitFor(const std::function<bool()>& done) {
        // Polls every 10 ms for up to about ten seconds, then reports the last check.
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    std::string mDir, mPath;
    std::unique_ptr<ZocControlServer> mServer;
    std::atomic<bool> mConnected{true};
    std::string mTyped;
    std::atomic<int> mReading{0}, mMaxReadings{0}, mReads{0};
    // By default every reading returns a screen whose last line is "login:".
    std::function<std::string(int)> mScreen = [](int) { return std::string("ZotSim BIOS\nlogin:"); };
};

TEST_F(ControlServerTest, SocketIsPrivateAndCommandsAnswer) {
    Start();
    struct stat st {};
    ASSERT_EQ(lstat(mPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket has mode 0600 and its folder 0700, so only the owner can connect or enter.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat((mDir + "/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string out, err;
    EXPECT_EQ(Ctl({"status", "--json"}, &out), 0);
    const json answer = json::parse(out);
    EXPECT_EQ(answer["code"], 0);
    EXPECT_EQ(answer["result"]["connected"], true);
    EXPECT_EQ(Ctl({"type", "root", "toor"}), 0);
    EXPECT_EQ(mTyped, "root toor");
    EXPECT_EQ(Ctl({"wait-text", "^login:", "--timeout", "5"}, &out), 0);
    // wait-text prints the matching line; "^login:" matches the second line of the default screen.
    EXPECT_EQ(out, "login:\n");
    // Usage errors never reach the program; a missing Tovi is said at once.
    EXPECT_EQ(Ctl({"key", "ctrl+"}, nullptr, &err), 2);
    // Exit codes seen here: 0 for success, 2 for a usage error the client finds, and 3 for a
    // refusal or an unreachable server. Code 1 appears later for a wait that ran out.
    EXPECT_EQ(Ctl({"mouse", "wiggle"}), 2);
    EXPECT_EQ(Ctl({"frobnicate"}), 2);
    mConnected = false;
    EXPECT_EQ(Ctl({"type", "x"}, nullptr, &err), 3);
    EXPECT_NE(err.find("no Tovi"), std::string::npos);
    // Status is answered even with no Tovi.
    EXPECT_EQ(Ctl({"status"}), 0);
    // A command the program cannot do here.
    mConnected = true;
    EXPECT_EQ(Ctl({"record", "start"}, nullptr, &err), 3);
    // Another instance's live socket is left alone; a dead one is taken over.
    ZocControlServer second(mPath, {});
    std::string error;
    // A second server on the same path, with empty dependencies, fails while the first still
    // listens.
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find("another instance"), std::string::npos);
    mServer->Stop();
    // Once the server has stopped, the client cannot connect and reports "not running" with exit
    // 3.
    EXPECT_EQ(Ctl({"status"}, nullptr, &err), 3);
    EXPECT_NE(err.find("not running"), std::string::npos);
}

TEST_F(ControlServerTest, RefusesAFolderOthersMayEnter) {
    // The folder exists before Start with mode 0755, which others may enter, so Start refuses it
    // rather than using it.
    ASSERT_EQ(mkdir((mDir + "/run").c_str(), 0755), 0);
    ZocControlServer server(mPath, {});
    std::string error;
    EXPECT_FALSE(server.Start(error));
    EXPECT_NE(error.find("not a private folder"), std::string::npos);
}

TEST_F(ControlServerTest, HostileClientsLeaveTheServerWorking) {
    ZocControlServer::Limits limits;
    // A 300 ms limit for an unfinished request and room for four clients.
    limits.partialMs = 300;
    limits.maxClients = 4;
    Start(limits);
    // An endless line: refused with a usage answer, then the connection ends.
    int endless = Connect();
    std::thread feeder([endless] {
        // Up to 64 chunks of 64 KiB, 4 MiB with no newline. MSG_NOSIGNAL turns a closed peer into
        // an error return, which ends the loop, instead of a SIGPIPE.
        const std::string chunk(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i)
            if (send(endless, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0)
                break;
    });
    // Read while the feeder may still be sending; ReadAll returns once the server closes.
    const std::string refused = ReadAll(endless);
    feeder.join();
    close(endless);
    EXPECT_NE(refused.find("longer than"), std::string::npos) << refused;
    // The first answer line is JSON with code 2, the usage code.
    EXPECT_EQ(json::parse(refused.substr(0, refused.find('\n')))["code"], 2);
    // The same when the overlong line does end.
    int longLine = Connect();
    std::thread longFeeder([longLine] {
        // kMaxRequestBytes + 10 spaces and then a newline: the line is complete but too long.
        const std::string line = std::string(P::kMaxRequestBytes + 10, ' ') + "\n";
        (void)send(longLine, line.data(), line.size(), MSG_NOSIGNAL);
    });
    const std::string refusedToo = ReadAll(longLine);
    longFeeder.join();
    close(longLine);
    EXPECT_NE(refusedToo.find("longer than"), std::string::npos) << refusedToo;
    // Half a request, then gone; and half a request that stalls.
    int half = Connect();
    // 13 bytes of an unfinished request, then the connection closes at once.
    ASSERT_GT(send(half, "{\"v\":1,\"cmd\":", 13, 0), 0);
    close(half);
    int stalled = Connect();
    ASSERT_GT(send(stalled, "{\"v\":1,", 7, 0), 0);
    // Seven bytes and then silence: after partialMs, 300 ms here, the server closes without an
    // answer, so ReadAll returns empty.
    EXPECT_EQ(ReadAll(stalled), ""); // dropped after partialMs
    close(stalled);
    // A client that never reads does not hold up the others; clients beyond
    // the limit are told so.
    ASSERT_TRUE(WaitFor([&] { return mServer->ClientCount() == 0; }));
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(Connect());
    // Four direct connections that never send fill the limit of four.
    ASSERT_TRUE(WaitFor([&] { return mServer->ClientCount() == 4; }));
    std::string out;
    // A fifth client, the command-line one, is beyond the limit and gets exit 3.
    EXPECT_EQ(Ctl({"status"}, nullptr, &out), 3);
    for (int fd : idle)
        close(fd);
    ASSERT_TRUE(WaitFor([&] { return mServer->ClientCount() == 0; }));
    EXPECT_EQ(Ctl({"status"}), 0);
    // Several requests on one connection are answered in order.
    int fd = Connect();
    // Two lines with ids 1 and 2; the second command is unknown, so its answer carries code 2.
    const std::string two = P::RequestLine({{"cmd", "status"}}, 1) + P::RequestLine({{"cmd", "nothing"}}, 2);
    ASSERT_EQ(send(fd, two.data(), two.size(), 0), ssize_t(two.size()));
    // Closing the write side tells the server no more requests are coming, so it closes after
    // answering and ReadAll ends.
    shutdown(fd, SHUT_WR);
    const std::string answers = ReadAll(fd);
    close(fd);
    const size_t newline = answers.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(json::parse(answers.substr(0, newline))["id"], 1);
    EXPECT_EQ(json::parse(answers.substr(newline + 1))["id"], 2);
    EXPECT_EQ(json::parse(answers.substr(newline + 1))["code"], 2);
}

TEST_F(ControlServerTest, WaitTextReadsOneAtATimeAtMostEveryInterval) {
    ZocControlServer::Limits limits;
    // Readings are at least 100 ms apart, and the screen shows the wanted "hi" line from the sixth
    // reading on.
    limits.readingIntervalMs = 100;
    mScreen = [](int n) { return n >= 6 ? std::string("$ echo hi\nhi\n$") : std::string("Password:"); };
    Start(limits);
    // Two waiting clients: readings never overlap and keep their distance.
    const auto start = Clock::now();
    std::string out1, out2;
    std::thread other([&] { EXPECT_EQ(Ctl({"wait-text", "^hi$", "--timeout", "20"}, &out2), 0); });
    EXPECT_EQ(Ctl({"wait-text", "^hi$", "--timeout", "20"}, &out1), 0);
    other.join();
    EXPECT_EQ(out1, "hi\n");
    EXPECT_EQ(out2, "hi\n");
    // Two clients waited at once, yet no two readings ever ran together.
    EXPECT_EQ(mMaxReadings, 1);
    const uint64_t readings = mServer->ReadingCount();
    EXPECT_GE(readings, 6u);
    // With n readings spaced 100 ms apart, at least (n - 1) × 100 ms have passed; 6 readings need
    // 500 ms.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100 * (readings - 1)));
    // No match in time: exit 1 with the last text; no reading while nobody waits.
    std::string err;
    // A 0.3 s wait with no match ends with exit 1, and the JSON answer carries the last text read.
    EXPECT_EQ(Ctl({"wait-text", "^never$", "--timeout", "0.3", "--json"}, &out1), 1);
    EXPECT_EQ(json::parse(out1)["result"]["text"], "$ echo hi\nhi\n$");
    const uint64_t after = mServer->ReadingCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // With no client waiting, 300 ms pass without another reading.
    EXPECT_EQ(mServer->ReadingCount(), after);
}

} // namespace
