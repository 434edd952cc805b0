#pragma once
#include "sim/ZotSimAtxBoard.h"
#include "sim/ZotSimDiskHost.h"
#include "sim/ZotSimEventLog.h"
#include "sim/ZotSimFlash.h"
#include "sim/ZotSimLinePacer.h"
#include "sim/ZotSimLineShell.h"
#include "sim/ZotSimOptions.h"
#include "sim/ZotSimSerialShell.h"
#include "sim/ZotSimTarget.h"
#include "sim/ZotSimWakeFd.h"

#include "device/protocol/ZoMsg.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The serial side of a simulated Tovi: a pseudo-terminal pair whose slave the
// application opens as the Tovi's serial port, and a thread that speaks the
// control protocol on the master with the project's frame buffers. What the
// application sends is untrusted here: see docs/SECURITY.md (fuzz: sim_link).
//
// Bytes the Tovi sends while no program holds the slave open are lost, as
// with the real USB serial bridge (otherwise the next program to open the port
// would first read stale reports).
//
// How it answers, beyond the obvious replies: ToviState reports run at the
// interval of the last ToviConfig (200 ms before one; 0 stops them; at least
// 20 ms) from the first message after start, Reboot or Disconnect on;
// Disconnect also releases all keys and buttons. ToviLog lines go out at or
// above the configured level. TxFrameRateFactor N pauses N microseconds (at
// most 20 ms) after each 64-byte packet. While their routing is enabled,
// VCommData goes to the target's serial line with a tiny line shell
// (ZotSimLineShell) and VTermData to the target's serial console
// (ZotSimSerialShell); both answer. A disk insertion is accepted
// for sector sizes 512..4096 and the target then reads sector 0; "disk"
// control commands use the drive from then on (ZotSimDiskHost). Firmware
// updates are kept in a simulated flash and become the reported version
// after Reboot (ZotSimFlash), after which the Tovi answers nothing for
// kRebootMs. The side pins drive the target's ATX front panel
// (ZotSimAtxBoard). With --baud both directions are paced like a serial line
// of that speed.
//
// Security: every received body is untrusted; each handler checks the body
// size before reading a record (fuzzed by tests/fuzz/sim_link).
class ZoMsgInBuffer;

class ZotSimLink {
public:
    ZotSimLink(ZotSimTarget& target, ZotSimEventLog& log, const ZotSimOptions& options, uint64_t uid);
    ~ZotSimLink();

    bool Start(std::string& error);
    void Stop();
    const std::string& GetSerialPath() const { return mSerialPath; }
    // Status lines ("name: value\n").
    std::string Status() const;
    // "disk ..." control commands: the target using the inserted drive.
    std::string DiskCommand(const std::string& args) { return mDiskHost.Command(args); }

    // Feeds bytes the host wrote and answers every complete message (serial thread).
    void OnSerialBytes(const uint8_t* data, size_t size);
    // Serves without a pseudo-terminal (fuzzing): answers stay in the send
    // buffer until taken with TakeOutput. Not with Start.
    void OpenWithoutPort();
    size_t TakeOutput(uint8_t* out, size_t size);

    void SetFaults(double noisePercent, double dropPercent);
    void SetSilent(bool silent) { mSilent.store(silent); }
    void SetMessageVersion(ZotSimVersion version);
    ZotSimAtxBoard& Atx() { return mAtx; }
    ZotSimFlash& Flash() { return mFlashModel; }

    static constexpr int kRebootMs = 1000;
    // What the target's serial console received last (`ctl vterm`).
    std::string VTermReceived() const { return mShell.LastReceived(); }
    // What the target's serial line behind the virtual serial port received (`ctl vcomm`).
    std::string VCommStatus() const { return mLine.Status(); }

    // Owner hooks of the send buffer (serial thread).
    bool PrePushPacket(ZoMsg::Type type, size_t bodySize);
    void PostPushPacket(bool ok);

private:
    struct Output;
    using Clock = std::chrono::steady_clock;

    void Run();
    void ReadInput();
    void Drain();
    void OnMessage(const ZoMsg::Head& head, const std::vector<uint8_t>& body);
    void Reset(const char* why);

    bool Push(ZoMsg::Type type, const void* body, size_t size, uint16_t replySeq = 0);
    void SendInfo();
    void SendState();
    void SendLog(uint16_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    void OnConfig(const std::vector<uint8_t>& body);
    // The serial console's answers as VTermData messages; Tick while routed.
    void SendVTerm(const std::string& bytes);
    void TickVTerm();
    // The line shell's answers as VCommData messages, as the send buffer has room.
    void TickVComm();
    void OnDiskControl(const ZoMsg::Head& head, const std::vector<uint8_t>& body);
    void OnFirmware(const ZoMsg::Head& head, const std::vector<uint8_t>& body);

    ZotSimTarget& mTarget;
    ZotSimEventLog& mLog;
    ZotSimOptions mOptions;
    uint64_t mUid;

    std::string mSerialPath;
    int mMaster = -1;
    ZotSimWakeFd mWake;
    ZotSimWakeFd mKick; // output queued by another thread (the drive's requests)
    std::thread mThread;
    std::unique_ptr<Output> mOut;
    std::unique_ptr<ZoMsgInBuffer> mIn;

    // Set from the control thread.
    std::atomic<bool> mSilent{false};
    std::atomic<uint32_t> mNoisePpm{0}, mDropPpm{0};
    std::atomic<uint32_t> mMessageVersion{0};

    // Serial thread only, read by Status under mStatusMutex.
    mutable std::mutex mStatusMutex;
    bool mHostOpen = false;
    bool mSession = false; // contact since the last Disconnect
    ZoMsg::Body::ToviConfig mConfig{};
    bool mConfigReceived = false;
    bool mLegacy = false;
    uint32_t mTxFactor = 0;
    ZotSimAtxBoard mAtx;
    ZotSimFlash mFlashModel;
    Clock::time_point mRebootUntil{}; // rebooting: nothing is answered before
    // Counted on the link's thread, read by status requests on the control
    // thread.
    std::atomic<uint64_t> mRxMessages{0}, mTxMessages{0}, mTxDropped{0}, mTxCorrupted{0}, mInfoSent{0},
        mStatesSent{0};
    std::atomic<uint64_t> mPings{0};
    bool mDiskInserted = false;
    uint32_t mDiskSectorSize = 0, mDiskSectors = 0;
    std::string mDiskReadResult = "-";
    ZotSimVersion mFirmware;

    std::vector<uint8_t> mPending; // bytes taken from the send buffer, not yet written
    // --baud: each direction paced like a serial line; received bytes are held
    // until the line would have carried them.
    ZotSimLinePacer mTxLine, mRxLine;
    std::vector<uint8_t> mRxHeld;
    ZotSimDiskHost mDiskHost;
    Clock::time_point mNextState;
    std::mt19937 mRandom{12345};
    ZotSimSerialShell mShell; // the target's serial console behind VTermData
    ZotSimLineShell mLine;    // the target's serial line behind VCommData
};
