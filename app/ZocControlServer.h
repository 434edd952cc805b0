#pragma once
#include "app/ZocControlProtocol.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

// The control socket: a Unix stream socket in the user's runtime folder
// (mode 0600 in a 0700 folder of the user's own) through which scripts drive
// the program (`zorvanetovi ctl`). Only processes of the same user are
// served (SO_PEERCRED); others get one refusal line.
//
// Threads: one accepts, one per client reads a request line, runs it and
// writes the answer; none of them touches the user interface. What the
// commands need from the program comes through `Deps`, whose functions may
// block for a bounded time (the application's pass work to the main thread
// and wait for it). A client that sends an endless line, stalls mid-request,
// never reads its answers or idles is dropped; at most `maxClients` are
// served at once. Screen text is read one reading at a time, at most one
// every `readingIntervalMs`, and only while a client asks for it.
class ZocControlServer {
public:
    using Protocol = ZocControlProtocol;

    // A command's outcome: the exit code for the client, its result, why it failed.
    struct Outcome {
        int code = Protocol::Done;
        nlohmann::json result;
        std::string error;
        static Outcome Fail(int code, std::string error) { return {code, nullptr, std::move(error)}; }
    };
    struct ScreenText {
        bool ok = false;
        std::string text;
        std::string error;
    };

    // What the commands need from the program; called on client threads.
    struct Deps {
        std::function<bool()> toviConnected;
        std::function<Outcome()> status;
        std::function<Outcome(const std::string& text)> typeText;
        std::function<Outcome(const std::vector<Protocol::KeyCombo>& combos)> sendKeys;
        // Relative motion, then a click of `button` (0 none), then `wheel` steps.
        std::function<Outcome(int dx, int dy, uint8_t button, int wheel)> mouse;
        std::function<Outcome(const Protocol::Request& request)> power;
        std::function<Outcome()> leds;
        std::function<Outcome(const std::string& path)> screenshot;
        // One reading of the newest frame (or its region).
        std::function<ScreenText(const std::optional<Protocol::Region>& region)> readScreenText;
        std::function<Outcome(const Protocol::Request& request)> disk;
        std::function<Outcome(bool start)> record;
    };

    struct Limits {
        int maxClients = 16;
        int idleMs = 120000;   // between requests
        int partialMs = 10000; // to finish a request line once begun
        int writeMs = 5000;    // for the client to take an answer
        int readingIntervalMs = 300;
    };

    ZocControlServer(std::string path, Deps deps, Limits limits);
    ZocControlServer(std::string path, Deps deps)
        : ZocControlServer(std::move(path), std::move(deps), Limits{}) {}
    ~ZocControlServer();
    ZocControlServer(const ZocControlServer&) = delete;
    ZocControlServer& operator=(const ZocControlServer&) = delete;

    // Creates the folder and the socket and starts accepting; false with
    // `error` (a live socket of another instance is left alone).
    bool Start(std::string& error);
    // Stops accepting, ends every client (waits end early), joins the
    // threads and removes the socket. Safe to call again.
    void Stop();
    const std::string& Path() const { return mPath; }

    // $XDG_RUNTIME_DIR/zorvanetovi/control, or /tmp/zorvanetovi-UID/control
    // without a usable runtime folder.
    static std::string DefaultPath();
    // Whether a peer of user `peer` may use the socket of user `self`.
    static bool PeerAllowed(uid_t peer, uid_t self) { return peer == self; }

    // Runs one request line and returns the answer line (client threads; tests).
    std::string Handle(std::string_view line);

    size_t ClientCount() const { return mClientCount.load(); }
    uint64_t ReadingCount() const { return mReadings.load(); }
    uint64_t RefusedCount() const { return mRefused.load(); }

private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void ServeClient(Client& client);
    void Reap(bool all);
    // Sends all of `text` within the write limit; false when the client is gone or stalled.
    bool SendAll(int fd, const std::string& text);
    Outcome Run(const Protocol::Request& request);
    ScreenText ReadPaced(const std::optional<Protocol::Region>& region,
                         std::chrono::steady_clock::time_point deadline);
    Outcome WaitText(const Protocol::Request& request);
    // Sleeps until `until` or Stop; false on Stop.
    bool SleepUntil(std::chrono::steady_clock::time_point until);
    bool Stopping() const { return mStopping.load(); }

    const std::string mPath;
    const Deps mDeps;
    const Limits mLimits;
    int mListenFd = -1;
    int mWakeFd = -1;
    std::thread mAcceptThread;
    std::mutex mClientsMutex;
    std::list<std::unique_ptr<Client>> mClients;
    std::atomic<size_t> mClientCount{0};
    std::atomic<uint64_t> mRefused{0};
    std::atomic<bool> mStopping{false};
    std::mutex mStopMutex;
    std::condition_variable mStopCv;
    std::mutex mReadingMutex; // one reading at a time
    std::chrono::steady_clock::time_point mLastReadingStart{};
    std::atomic<uint64_t> mReadings{0};
};
