#pragma once
#include "app/ZocControlServer.h"
#include "media/screentext/ZotScreenText.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZocVideoCaptureI;

// What the control socket's commands do in this program: the server's
// dependencies wired to the session, the input path, the side pins, the
// captures, the virtual disk and the recorder. Whatever belongs to the
// main thread is handed to it (ZocMainThreadTasks) and waited for with a
// bounded timeout; frames are taken from the video capture directly, and
// screen text is read with an engine of its own on a thread of lower
// priority, as Copy Screen Text reads.
class ZocControlService {
public:
    static constexpr int kMainThreadMs = 5000; // for a main-thread step
    static constexpr int kFrameWaitMs = 5000;  // for the next video frame
    static constexpr int kDiskCopyMs = 120000; // for a copy into or out of the image

    explicit ZocControlService(std::string socketPath);
    ~ZocControlService();
    ZocControlService(const ZocControlService&) = delete;
    ZocControlService& operator=(const ZocControlService&) = delete;

    // The server's dependencies; valid while this object lives.
    ZocControlServer::Deps Deps();

    // The next frame of `capture` as RGBA; false with `error` (no frame in
    // `timeoutMs`, conversion refused). Any thread but the capture's.
    static bool GrabFrame(ZocVideoCaptureI* capture, int timeoutMs, std::vector<uint8_t>& rgba, int& width,
                          int& height, std::string& error);
    // Mouse reports for a relative move, a click and wheel steps: each
    // report's values fit its signed bytes, a click ends released.
    struct MouseReport {
        uint8_t buttons = 0;
        int8_t x = 0, y = 0, wheel = 0;
    };
    static std::vector<MouseReport> MouseReports(int dx, int dy, uint8_t button, int wheel);

private:
    using Outcome = ZocControlServer::Outcome;
    Outcome Status();
    Outcome TypeText(const std::string& text);
    Outcome SendKeys(const std::vector<ZocControlProtocol::KeyCombo>& combos);
    Outcome Mouse(int dx, int dy, uint8_t button, int wheel);
    Outcome Power(const ZocControlProtocol::Request& request);
    Outcome Leds();
    Outcome Screenshot(const std::string& path);
    ZocControlServer::ScreenText ReadScreenText(const std::optional<ZocControlProtocol::Region>& region);
    Outcome Disk(const ZocControlProtocol::Request& request);
    Outcome Record(bool start);
    // Waits until the key sender has pushed everything queued (bounded).
    Outcome WaitTyped(int timeoutMs);

    // What only the main thread may read, as of its last refresh: a status
    // answers from it without waiting for the main thread (which may be
    // drawing) and asks for a fresh one for the next status.
    struct MainSnapshot {
        bool valid = false;
        std::string friendlyName; // of the connected Tovi
        uint64_t framesShown = 0; // by the video panel
        uint64_t ticks = 0;       // when taken, ms
        bool atxEnabled = false, hddLed = false, resetButton = false;
    };
    void RefreshSnapshot(); // main thread
    MainSnapshot Snapshot();

    const std::string mSocketPath;
    ZotScreenText mEngine; // one reading at a time (the server sees to it)
    std::mutex mSnapshotMutex;
    MainSnapshot mSnapshot;
    bool mRefreshQueued = false;
    // The shown rate between two snapshots at least 200 ms apart.
    std::mutex mRateMutex;
    MainSnapshot mRateBase;
    double mShownFps = 0;
};
