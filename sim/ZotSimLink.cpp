/*
 * Simulates the device end of a serial message link on a pseudo-terminal. Start opens the pty
 * master, puts the slave in raw mode and starts a thread running Run, which tracks whether a host
 * holds the slave, sends timed state reports, advances the virtual terminal and serial line, and
 * paces bytes both ways through mRxLine and mTxLine. Received bytes go through mIn to OnMessage,
 * which dispatches by message type. Every reply is queued into mOut by Push under mStatusMutex and
 * written out by Drain in 64-byte packets. Status reads the shared fields under the same mutex
 * from any thread, and Stop wakes the thread through mWake and joins it.
 */
#include "sim/ZotSimLink.h"

#include "device/protocol/ZoCrc.h"
#include "device/protocol/ZoFirmwareInfo.h"
#include "device/protocol/ZoMsgInBuffer.h"
#include "device/protocol/ZoMsgOutBuffer.h"
#include "device/protocol/ZoUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using ZoMsg::Type;
namespace Body = ZoMsg::Body;

// Binds the message output buffer to this link: its base is templated on ZotSimLink and is given
// the owning link.
struct ZotSimLink::Output : ZoMsgOutBuffer<ZotSimLink> {
    explicit Output(ZotSimLink& owner) : ZoMsgOutBuffer<ZotSimLink>(owner) {}
};

namespace {
constexpr size_t kUsbPacket = 64;    // the Tovi writes its output in USB packets
constexpr uint32_t kMinStateMs = 20; // a smaller interval is taken as this
// --baud: output may run this far ahead of the paced line (the bridge's FIFO).
constexpr auto kTxBacklog = std::chrono::milliseconds(2);
// SendLog forwards only levels at or above mConfig.logLevel, so with a configured level of 2,
// kLogDebug lines reach only the local event log while kLogInfo and kLogWarn also go to the host.
constexpr uint16_t kLogInfo = 2, kLogWarn = 3, kLogDebug = 1;

// Copies sizeof(R) bytes starting at `offset` with memcpy, so an unaligned body is fine. A body
// that is too short returns false and leaves `record` untouched; for example, a 3-byte body fails
// for a uint32_t. Bytes past the record are ignored.
template <typename R> bool ReadRecord(const std::vector<uint8_t>& body, R& record, size_t offset = 0) {
    if (body.size() < offset + sizeof(R))
        return false;
    std::memcpy(&record, body.data() + offset, sizeof(R));
    return true;
}

// Clamps to 0..100 and scales to parts per million with rounding: 0.5 gives 5000, 150 gives
// 1000000, and -1 gives 0. The callers compare against mRandom() % 1000000, so 1000000 hits every
// time.
uint32_t ToPpm(double percent) {
    return uint32_t(std::clamp(percent, 0.0, 100.0) * 10000.0 + 0.5);
}

// Used only for log text; any value outside the listed cases yields "unknown".
const char* TypeName(uint16_t type) {
    switch (Type(type)) {
    case Type::Disconnect:
        return "Disconnect";
    case Type::TxFrameRateFactor:
        return "TxFrameRateFactor";
    case Type::ToviInfo:
        return "ToviInfo";
    case Type::ToviState:
        return "ToviState";
    case Type::ToviConfig:
        return "ToviConfig";
    case Type::Ping:
        return "Ping";
    case Type::ToviLog:
        return "ToviLog";
    case Type::Keyboard:
        return "Keyboard";
    case Type::Mouse:
        return "Mouse";
    case Type::PasteText:
        return "PasteText";
    case Type::KeyboardLegacyMode:
        return "KeyboardLegacyMode";
    case Type::VCommData:
        return "VCommData";
    case Type::VTermData:
        return "VTermData";
    case Type::SidePorts:
        return "SidePorts";
    case Type::SideGpio:
        return "SideGpio";
    case Type::MscDiskControl:
        return "MscDiskControl";
    case Type::DiskRead10:
        return "DiskRead10";
    case Type::DiskWrite10:
        return "DiskWrite10";
    case Type::Reboot:
        return "Reboot";
    case Type::RebootToUsbStorage:
        return "RebootToUsbStorage";
    case Type::FwUpdateBegin:
        return "FwUpdateBegin";
    case Type::EraseFlash:
        return "EraseFlash";
    case Type::WriteFlash:
        return "WriteFlash";
    case Type::GetFwCrc:
        return "GetFwCrc";
    case Type::FwUpdateFinish:
        return "FwUpdateFinish";
    }
    return "unknown";
}
} // namespace

// mDiskHost is given a callback that queues its messages through Push with a reply sequence, so
// they go through the same fault and open-port checks as every other packet.
ZotSimLink::ZotSimLink(ZotSimTarget& target, ZotSimEventLog& log, const ZotSimOptions& options, uint64_t uid)
    : mTarget(target), mLog(log), mOptions(options), mUid(uid), mOut(std::make_unique<Output>(*this)),
      mIn(std::make_unique<ZoMsgInBuffer>()), mAtx(target, log, true), mFirmware(options.firmwareVersion),
      mTxLine(options.baud), mRxLine(options.baud),
      mDiskHost([this](ZoMsg::Type type, uint16_t seq, const std::vector<uint8_t>& body) {
          const bool ok = Push(type, body.data(), body.size(), seq);
          mKick.Signal(); // the serial thread sends it now, not at its next timeout
          return ok;
      }) {
    // The options go through the same setters used at run time, so the atomics hold the same
    // encodings from the start.
    SetFaults(options.noisePercent, options.dropPercent);
    mSilent.store(options.silent);
    SetMessageVersion(options.messageVersion);
    // Folds the 64-bit uid into 32 bits by XOR of its halves, so one uid always gives the same
    // random drop and noise sequence for the same sequence of calls.
    mRandom.seed(uint32_t(uid ^ (uid >> 32)));
}

ZotSimLink::~ZotSimLink() {
    Stop();
}

// Atomics let another thread change the fault rates while Run and Drain keep loading them.
void ZotSimLink::SetFaults(double noisePercent, double dropPercent) {
    mNoisePpm.store(ToPpm(noisePercent));
    mDropPpm.store(ToPpm(dropPercent));
}

// Packs major into the high 16 bits and minor into the low: version 1.3 is stored as 0x00010003. A
// single store keeps the pair consistent, and SendInfo and Status split it back apart.
void ZotSimLink::SetMessageVersion(ZotSimVersion version) {
    mMessageVersion.store((uint32_t(version.major) << 16) | version.minor);
}

// Order matters: the wake eventfd is checked first, then the master is opened, granted and
// unlocked, then the slave is configured and closed, and only then does the thread start. Each
// failure sets `error`, calls Stop to close the master and returns false.
bool ZotSimLink::Start(std::string& error) {
    if (!mWake.IsValid()) {
        error = std::string("cannot create an eventfd: ") + strerror(errno);
        return false;
    }
    // Non-blocking, so read and write in Run and Drain return EAGAIN instead of stalling the loop.
    mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
        Stop();
        return false;
    }
    char name[128];
    if (ptsname_r(mMaster, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + strerror(errno);
        Stop();
        return false;
    }
    mSerialPath = name;
    // Raw mode on the slave (no echo, no line editing), then close it: from
    // then on the master reports a hang-up while no program holds the slave.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = "cannot open " + mSerialPath + ": " + strerror(errno);
        Stop();
        return false;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    // grantpt leaves the tty group write access; the application refuses a
    // serial path anyone else could write to.
    fchmod(slave, 0600);
    close(slave);
    mWake.Drain(); // a wake left from an earlier Stop
    // Makes a state report due at once when a session starts.
    mNextState = Clock::now();
    // The thread uses `this`, so Stop must join it before the link is destroyed; the destructor
    // does this.
    mThread = std::thread([this] { Run(); });
    return true;
}

// Safe to call repeatedly: it joins only a running thread and closes only an open master, which is
// why the failure paths in Start can call it. The wake signal makes Run's ppoll see POLLIN on
// fds[0] and leave the loop.
void ZotSimLink::Stop() {
    if (mThread.joinable()) {
        mWake.Signal();
        mThread.join();
    }
    if (mMaster >= 0)
        close(mMaster); // the slave path disappears once the application closes it too
    mMaster = -1;
}

// Refuses a packet while no host holds the port or while silent. Otherwise it drops at random: a
// drop rate of 5000 ppm refuses about one packet in 200, and each refusal is counted in
// mTxDropped.
bool ZotSimLink::PrePushPacket(ZoMsg::Type, size_t) {
    if (!mHostOpen || mSilent.load())
        return false;
    const uint32_t drop = mDropPpm.load();
    if (drop != 0 && mRandom() % 1000000U < drop) {
        ++mTxDropped;
        return false;
    }
    return true;
}

// Counts only packets that were actually queued.
void ZotSimLink::PostPushPacket(bool ok) {
    if (ok)
        ++mTxMessages;
}

// A replySeq of 0 means no sequence at all (nullptr); any other value is echoed to pair the reply
// with its request. Push takes mStatusMutex, which is not recursive, so callers must not hold it
// already.
bool ZotSimLink::Push(ZoMsg::Type type, const void* body, size_t size, uint16_t replySeq) {
    uint16_t seq = replySeq;
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mOut->PushPacketWithBuffer(type, replySeq != 0 ? &seq : nullptr, size, body);
}

// snprintf cuts each label to its field and always ends it with a NUL. mInfoSent counts only
// queued reports, but the log line is written either way.
void ZotSimLink::SendInfo() {
    Body::ToviInfo info;
    const uint32_t version = mMessageVersion.load();
    info.messageVersionMajor = uint16_t(version >> 16);
    info.messageVersionMinor = uint16_t(version);
    info.uid = mUid;
    std::snprintf(info.boardName, sizeof info.boardName, "%s", mOptions.board.c_str());
    info.bootVersionMajor = mOptions.bootVersion.major;
    info.bootVersionMinor = mOptions.bootVersion.minor;
    std::snprintf(info.bootLabel, sizeof info.bootLabel, "%s", mOptions.bootLabel.c_str());
    info.firmwareVersionMajor = mFirmware.major;
    info.firmwareVersionMinor = mFirmware.minor;
    std::snprintf(info.firmwareLabel, sizeof info.firmwareLabel, "%s", mOptions.firmwareLabel.c_str());
    info.sku = mOptions.sku;
    info.features = mOptions.features;
    if (Push(Type::ToviInfo, &info, sizeof info))
        ++mInfoSent;
    mLog.Add("tx ToviInfo v%u.%u, %zu bytes", info.messageVersionMajor, info.messageVersionMinor,
             sizeof info);
}

// The states field carries only the legacy-keyboard bit; pin levels come from the ATX model. Only
// queued reports are counted.
void ZotSimLink::SendState() {
    Body::ToviState state;
    state.states = mLegacy ? uint64_t(Body::ToviState::kKeyboardLegacyMode) : 0;
    state.pinLevels = mAtx.PinLevels();
    state.temperature = mOptions.temperature;
    if (Push(Type::ToviState, &state, sizeof state))
        ++mStatesSent;
}

// Text is cut to 255 characters. The body is the level's two bytes followed by the text and its
// NUL: "ok" at level 2 gives a 5-byte body. The local log always receives the line, even when its
// level is below the configured one.
void ZotSimLink::SendLog(uint16_t level, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mLog.Add("tovi log (%u): %s", level, text);
    if (level < mConfig.logLevel)
        return;
    uint8_t body[2 + sizeof text];
    std::memcpy(body, &level, 2);
    const size_t len = std::strlen(text);
    std::memcpy(body + 2, text, len + 1);
    Push(Type::ToviLog, body, 2 + len + 1);
}

// Ending the session stops the timed state reports in Run; the next message other than Disconnect
// starts a new session in OnMessage.
void ZotSimLink::Reset(const char* why) {
    mTarget.ReleaseAll();
    mSession = false;
    mLog.Add("%s: keys and buttons released, reports paused until the next message", why);
}

// Appends the bytes to mIn, then dispatches every complete message in order; a partial message
// stays buffered for the next call.
void ZotSimLink::OnSerialBytes(const uint8_t* data, size_t size) {
    (void)mIn->Push(data, size);
    ZoMsg::Head head;
    std::vector<uint8_t> body;
    while (mIn->PopMessage(head, body))
        OnMessage(head, body);
}

// Lets packets be queued without a pty, to be read back with TakeOutput. If Run is running, it
// overwrites mHostOpen from the pty's hang-up state on its next pass.
void ZotSimLink::OpenWithoutPort() {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    mHostOpen = true;
}

size_t ZotSimLink::TakeOutput(uint8_t* out, size_t size) {
    return mOut->TakeBytes(out, size);
}

// Each pass detects open and close, runs the timed work, releases held input, waits in ppoll for
// the nearest deadline or event, reads, and drains output. Only a wake or a ppoll error other than
// EINTR ends the loop.
void ZotSimLink::Run() {
    for (;;) {
        // Is a program holding the slave open?
        pollfd probe{mMaster, POLLIN, 0};
        // A zero timeout makes this a probe that never waits.
        poll(&probe, 1, 0);
        const bool open = (probe.revents & POLLHUP) == 0;
        // On a change, queued output, the partly written packet and held input are discarded, so a
        // program opening the port later never receives stale bytes.
        if (open != mHostOpen) {
            {
                std::lock_guard<std::mutex> lock(mStatusMutex);
                mHostOpen = open;
                if (!open)
                    mOut->Clear();
            }
            mPending.clear();
            mRxHeld.clear();
            mLog.Add(open ? "host opened the serial port" : "host closed the serial port");
        }
        // While closed, the loop checks again every 10 ms for a program opening the port.
        int timeout = 10;
        if (open) {
            const auto now = Clock::now();
            // The next report is due after max(interval, 20) ms: an interval of 5 gives 20, and an
            // interval of 100 gives 100.
            if (mSession && mConfig.stateReportInterval != 0 && now >= mNextState) {
                SendState();
                mNextState =
                    now + std::chrono::milliseconds(std::max(mConfig.stateReportInterval, kMinStateMs));
            }
            TickVTerm();
            TickVComm();
            timeout = 50;
            // Truncates to whole milliseconds, adds one and clamps to 1..50: a deadline 3.2 ms
            // away gives 4, and a past one gives 1.
            auto wakeAt = [&](Clock::time_point t) {
                const long long ms =
                    t <= now ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
                timeout = std::min(timeout, int(std::clamp<long long>(ms, 1, 50)));
            };
            if (mShell.NextTick() != Clock::time_point::max())
                wakeAt(mShell.NextTick());
            // Serial-line output still waiting for buffer room retries within about 1 ms.
            if (mLine.HasOutput())
                wakeAt(now);
            if (mSession && mConfig.stateReportInterval != 0)
                wakeAt(mNextState);
        }
        const auto now = Clock::now();
        // Held input is dispatched only once the paced line would have carried it.
        if (!mRxHeld.empty() && now >= mRxLine.FreeAt()) {
            std::vector<uint8_t> held;
            held.swap(mRxHeld);
            OnSerialBytes(held.data(), held.size());
        }
        // Writing is wanted only when there is something to send and the line is no more than
        // kTxBacklog behind.
        const bool want = (!mPending.empty() || mOut->GetUsed() != 0) && mTxLine.IsFree(now, kTxBacklog);
        // No new bytes are read while a chunk is held, so the input rate follows the line speed.
        const bool take = mRxHeld.empty();
        // A closed slave reports a hang-up at once: its descriptor is left out then.
        pollfd fds[3] = {{mWake.Fd(), POLLIN, 0},
                         {open ? mMaster : -1, short((take ? POLLIN : 0) | (want ? POLLOUT : 0)), 0},
                         {mKick.Fd(), POLLIN, 0}};
        // While output waits, the loop wakes at least every 5 ms.
        if (want && open)
            timeout = std::min(timeout, 5);
        // Line pacing waits to the microsecond (whole milliseconds would
        // stretch every packet of a fast line).
        long long timeoutUs = 1000LL * timeout;
        // Shortens the wait to a deadline in microseconds, never below zero.
        auto until = [&](Clock::time_point t) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - now).count();
            timeoutUs = std::min(timeoutUs, std::max<long long>(0, us));
        };
        if (open && !mRxHeld.empty())
            until(mRxLine.FreeAt());
        if (open && !mTxLine.IsFree(now, kTxBacklog) && (!mPending.empty() || mOut->GetUsed() != 0))
            until(mTxLine.FreeAt() - kTxBacklog);
        // For example, 2500 µs becomes 0 s and 2500000 ns.
        const timespec wait{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
        // EINTR only repeats the pass; any other error ends the thread.
        if (ppoll(fds, 3, &wait, nullptr) < 0 && errno != EINTR)
            break;
        // The wake is checked before reading, so Stop takes effect even while data is arriving.
        if (fds[0].revents & POLLIN)
            break;
        // The kick only ends the wait, so the Drain below sends freshly queued packets right away.
        if (fds[2].revents & POLLIN)
            mKick.Drain();
        if (!open)
            continue;
        if (fds[1].revents & POLLIN) {
            uint8_t buf[4096];
            // Paced: a few milliseconds of the line at a time, held until carried.
            const size_t most =
                mRxLine.Enabled() ? std::clamp<size_t>(mOptions.baud / 2000, 16, sizeof buf) : sizeof buf;
            const ssize_t n = read(mMaster, buf, most);
            if (n > 0 && mRxLine.Enabled()) {
                mRxLine.Send(size_t(n), Clock::now(), kTxBacklog); // found waiting: partly carried already
                mRxHeld.assign(buf, buf + n);
            } else if (n > 0) {
                // With pacing off, the bytes are dispatched at once.
                OnSerialBytes(buf, size_t(n));
            }
        }
        Drain();
    }
}

// Moves on to the next ≤64-byte packet from mOut only after the current one is fully written, and
// stops when the line is busy or nothing is queued. Noise XORs a byte with 1..255, so a chosen
// byte always changes: 1000 ppm alters about one byte in a thousand.
void ZotSimLink::Drain() {
    for (;;) {
        if (!mTxLine.IsFree(Clock::now(), kTxBacklog))
            return;
        if (mPending.empty()) {
            uint8_t packet[kUsbPacket];
            const size_t n = mOut->TakeBytes(packet, sizeof packet);
            if (n == 0)
                return;
            mPending.assign(packet, packet + n);
            const uint32_t noise = mNoisePpm.load();
            if (noise != 0) {
                for (uint8_t& b : mPending) {
                    if (mRandom() % 1000000U < noise) {
                        b ^= uint8_t(1 + mRandom() % 255);
                        ++mTxCorrupted;
                    }
                }
            }
        }
        // A short write leaves the rest in mPending; the next pass asks for POLLOUT and finishes
        // it.
        const ssize_t n = write(mMaster, mPending.data(), mPending.size());
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                mPending.clear(); // the host went away; the next loop notices
            return;
        }
        mPending.erase(mPending.begin(), mPending.begin() + n);
        // Records the bytes on the paced line, which later IsFree checks depend on.
        mTxLine.Send(size_t(n), Clock::now());
        if (!mPending.empty())
            return;
        // The pause is capped at 20 ms and blocks the whole thread, input included.
        if (mTxFactor != 0) // the host asked for slower output: a pause after each packet
            usleep(std::min<uint32_t>(mTxFactor, 20000));
    }
}

// Silent mode and the reboot window are checked first, and such messages are counted but have no
// effect. Each case returns once handled; a `break` falls through to the trailing
// malformed-message log and warning.
void ZotSimLink::OnMessage(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    ++mRxMessages;
    if (mSilent.load()) {
        mLog.Add("rx %s (%u), %zu bytes, seq %u: ignored (silent)", TypeName(head.type), head.type,
                 body.size(), head.seq);
        return;
    }
    if (Clock::now() < mRebootUntil) {
        mLog.Add("rx %s (%u): lost, the Tovi is rebooting", TypeName(head.type), head.type);
        return;
    }
    const Type type = Type(head.type);
    const bool disconnect = type == Type::Disconnect;
    if (!disconnect && !mSession) {
        mSession = true;
        mNextState = Clock::now();
    }
    // Keyboard and Ping log their own lines below, and Mouse logs none here.
    if (type != Type::Keyboard && type != Type::Mouse && type != Type::Ping)
        mLog.Add("rx %s (%u), %zu bytes, seq %u", TypeName(head.type), head.type, body.size(), head.seq);
    if (mConfig.logCommInput)
        SendLog(kLogInfo, "comm in: type %u, %zu bytes", head.type, body.size());

    switch (type) {
    // A Disconnect outside a session changes nothing.
    case Type::Disconnect:
        if (mSession)
            Reset("disconnect");
        return;
    // Stored under the lock because Status reads it; Drain uses it as microseconds of pause after
    // each packet.
    case Type::TxFrameRateFactor: {
        uint32_t factor = 0;
        if (!ReadRecord(body, factor))
            break;
        std::lock_guard<std::mutex> lock(mStatusMutex);
        mTxFactor = factor;
        return;
    }
    // The size is checked here because OnConfig does not check the result of its own ReadRecord.
    case Type::ToviConfig:
        if (body.size() < sizeof(Body::ToviConfig))
            break;
        OnConfig(body);
        return;
    // kRequestInfo is answered with a ToviInfo; any other kind is echoed back unchanged as a Ping
    // without a reply sequence.
    case Type::Ping: {
        Body::PingType ping;
        if (!ReadRecord(body, ping))
            break;
        ++mPings;
        mLog.Add("rx Ping kind %u, seq %u", ping.kind, head.seq);
        if (ping.kind == Body::PingType::kRequestInfo)
            SendInfo();
        else
            Push(Type::Ping, body.data(), body.size());
        return;
    }
    // The warning line is forwarded whenever the configured log level is 3 or lower.
    case Type::ToviLog: // the debug window's self test
        SendLog(kLogInfo, "self test: link ok, %llu messages received",
                static_cast<unsigned long long>(mRxMessages));
        SendLog(kLogWarn, "self test: this is a warning line");
        return;
    case Type::Keyboard: {
        Body::Keyboard k;
        if (!ReadRecord(body, k))
            break;
        mTarget.ApplyKeyboard(reinterpret_cast<const uint8_t*>(&k));
        mLog.Add("rx Keyboard %02X %02X %02X %02X %02X %02X %02X", k.modifiers, k.keys[0], k.keys[1],
                 k.keys[2], k.keys[3], k.keys[4], k.keys[5]);
        if (mConfig.logKeyboard)
            SendLog(kLogInfo, "keyboard: modifiers %02X, keys %02X %02X %02X %02X %02X %02X", k.modifiers,
                    k.keys[0], k.keys[1], k.keys[2], k.keys[3], k.keys[4], k.keys[5]);
        return;
    }
    case Type::Mouse: {
        Body::Mouse m;
        if (!ReadRecord(body, m))
            break;
        mTarget.ApplyMouse(reinterpret_cast<const uint8_t*>(&m));
        if (mConfig.logMouse)
            SendLog(kLogInfo, "mouse: buttons %02X, x %d, y %d, wheel %d, pan %d", m.buttons, m.x, m.y,
                    m.wheel, m.hWheel);
        return;
    }
    case Type::PasteText:
        // Any length is accepted, including an empty body.
        mTarget.TypeText(std::string(body.begin(), body.end()));
        SendLog(kLogDebug, "typed %zu bytes of pasted text", body.size());
        return;
    // A single byte; any nonzero value turns legacy mode on.
    case Type::KeyboardLegacyMode: {
        uint8_t on = 0;
        if (!ReadRecord(body, on))
            break;
        std::lock_guard<std::mutex> lock(mStatusMutex);
        mLegacy = on != 0;
        return;
    }
    // The signed count must lie in 0..kDataSize. A count of zero is accepted but does nothing, and
    // TickVComm sends the echo now instead of on the next pass.
    case Type::VCommData: {
        Body::VCommData data;
        if (!ReadRecord(body, data) || data.count < 0 || size_t(data.count) > Body::VCommData::kDataSize)
            break;
        if (mConfig.features.vCommMode != ZoConfig::VPortMode::Disabled && data.count > 0) {
            mLine.Input(data.data, size_t(data.count));
            TickVComm();
        }
        return;
    }
    case Type::VTermData:
        if (mConfig.features.vTermMode != ZoConfig::VPortMode::Disabled && !body.empty()) {
            std::string answer;
            mShell.Input(body.data(), body.size(), answer);
            SendVTerm(answer);
        }
        return;
    // Only pins 0..3 exist; a higher pin is reported as malformed.
    case Type::SideGpio: {
        Body::ToviSideGpio gpio;
        if (!ReadRecord(body, gpio) || gpio.pin > 3)
            break;
        mAtx.OnPin(gpio.pin, gpio.mode, gpio.params);
        return;
    }
    case Type::SidePorts: {
        Body::ToviSidePorts ports;
        if (!ReadRecord(body, ports))
            break;
        for (uint8_t p = 0; p < 4; ++p)
            mAtx.OnPin(p, ports.pins[p].mode, ports.pins[p].params);
        return;
    }
    case Type::MscDiskControl:
    case Type::DiskRead10:
    case Type::DiskWrite10:
        OnDiskControl(head, body);
        return;
    // The acknowledgement is pushed before the lock is taken, because Push takes the same
    // non-recursive mutex. A staged firmware becomes active, messages are lost for kRebootMs, and
    // the configuration, legacy mode and disk go back to their defaults.
    case Type::Reboot: {
        Push(Type::Reboot, nullptr, 0);
        std::lock_guard<std::mutex> lock(mStatusMutex);
        uint16_t major = 0, minor = 0;
        if (mFlashModel.TakeStaged(major, minor))
            mFirmware = {major, minor};
        mRebootUntil = Clock::now() + std::chrono::milliseconds(kRebootMs);
        mConfig = Body::ToviConfig{};
        mLegacy = false;
        mDiskInserted = false;
        mDiskHost.Ejected();
        mLog.Add("reboot: firmware %u.%u", mFirmware.major, mFirmware.minor);
        mTarget.ReleaseAll();
        mSession = false;
        return;
    }
    case Type::RebootToUsbStorage:
        SendLog(kLogWarn, "reboot to USB storage is not simulated");
        return;
    case Type::FwUpdateBegin:
    case Type::EraseFlash:
    case Type::WriteFlash:
    case Type::GetFwCrc:
    case Type::FwUpdateFinish:
        OnFirmware(head, body);
        return;
    // These are the device's own report types, so receiving one from the host is unexpected.
    case Type::ToviInfo:
    case Type::ToviState:
        break;
    }
    // Shows at most the first 16 body bytes in hex.
    mLog.Add("rx %s (%u): unexpected or malformed, %zu bytes: %s", TypeName(head.type), head.type,
             body.size(), ZoUtils::BinaryToHexString(body.data(), std::min<size_t>(body.size(), 16)).c_str());
    SendLog(kLogWarn, "discarded message type %u with %zu bytes", head.type, body.size());
}

// The caller has already checked the size. Setting mNextState to now applies the new interval
// starting with a report right away.
void ZotSimLink::OnConfig(const std::vector<uint8_t>& body) {
    Body::ToviConfig config;
    ReadRecord(body, config);
    {
        std::lock_guard<std::mutex> lock(mStatusMutex);
        mConfig = config;
        mConfigReceived = true;
        mLegacy = config.forceKeyboardInLegacyMode != 0;
    }
    mNextState = Clock::now();
    mLog.Add("config: log level %u, state interval %u ms, vcomm %u, vterm %u, features 0x%X, legacy %u",
             config.logLevel, config.stateReportInterval, unsigned(config.features.vCommMode),
             unsigned(config.features.vTermMode), config.features.enabledList,
             config.forceKeyboardInLegacyMode);
    SendLog(kLogInfo, "configuration applied, state report every %u ms", config.stateReportInterval);
}

// For example, 1300 bytes go out as 512, 512 and 276; an empty answer sends nothing.
void ZotSimLink::SendVTerm(const std::string& bytes) {
    // In pieces the size a Tovi forwards from its serial line.
    constexpr size_t kPiece = 512;
    for (size_t at = 0; at < bytes.size(); at += kPiece)
        Push(Type::VTermData, bytes.data() + at, std::min(kPiece, bytes.size() - at));
}

// Runs only in a session, with the terminal enabled and its tick due. 8192 bytes of buffer stay in
// reserve and half the rest is offered to the shell: with a capacity of 65536 and 10000 used, room
// is 47344 and the shell may produce 23672 bytes.
void ZotSimLink::TickVTerm() {
    if (!mSession || mConfig.features.vTermMode == ZoConfig::VPortMode::Disabled ||
        mShell.NextTick() > Clock::now())
        return;
    // Long outputs go out as the send buffer drains, like a line that is busy.
    const size_t used = mOut->GetUsed(), capacity = mOut->GetCapacity();
    const size_t room = used + 8192 < capacity ? capacity - used - 8192 : 0;
    std::string answer;
    mShell.Tick(Clock::now(), room / 2, answer);
    SendVTerm(answer);
}

// Sends 256-byte pieces until one more piece plus framing would cut into the 8192-byte reserve;
// the rest stays in mLine. Unlike TickVTerm, it does not require a session. A piece that Push
// refuses is not put back.
void ZotSimLink::TickVComm() {
    if (mConfig.features.vCommMode == ZoConfig::VPortMode::Disabled || !mLine.HasOutput())
        return;
    // In pieces the size a Tovi forwards from its serial line, while the
    // send buffer keeps room for everything else.
    constexpr size_t kPiece = 256, kKeep = 8192;
    for (;;) {
        const size_t used = mOut->GetUsed(), capacity = mOut->GetCapacity();
        if (used + kKeep + kPiece + ZoMsg::kFrameOverhead > capacity)
            return;
        const std::string piece = mLine.Take(kPiece);
        if (piece.empty())
            return;
        Push(Type::VCommData, piece.data(), piece.size());
    }
}

// An insert carries a Command followed directly by an Info; it is accepted only with a nonzero
// sector count and a sector size of 512, 1024, 2048 or 4096. Other replies go to mDiskHost first,
// and otherwise their leading int32 result is recorded.
void ZotSimLink::OnDiskControl(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    const Type type = Type(head.type);
    if (type == Type::MscDiskControl) {
        Body::MscDisk::Command cmd;
        uint8_t result = 0;
        if (ReadRecord(body, cmd) && cmd.command == Body::MscDisk::Command::kInserted) {
            Body::MscDisk::Info info;
            if (ReadRecord(body, info, sizeof cmd) && info.sectorCount != 0 &&
                (info.bytesPerSector == 512 || info.bytesPerSector == 1024 || info.bytesPerSector == 2048 ||
                 info.bytesPerSector == 4096)) {
                std::lock_guard<std::mutex> lock(mStatusMutex);
                mDiskInserted = true;
                mDiskSectorSize = info.bytesPerSector;
                mDiskSectors = info.sectorCount;
                mDiskReadResult = "pending";
                result = 1;
                mDiskHost.Inserted(info.bytesPerSector, info.sectorCount);
            }
        } else if (cmd.command == Body::MscDisk::Command::kEjected && body.size() >= sizeof cmd) {
            std::lock_guard<std::mutex> lock(mStatusMutex);
            mDiskInserted = false;
            result = 1;
            mDiskHost.Ejected();
        }
        // The one-byte result echoes the request's sequence: 1 means accepted, 0 refused.
        Push(Type::MscDiskControl, &result, 1, head.seq);
        // A successful eject clears mDiskInserted, so only an insert leads to the first-sector
        // read.
        if (result != 0 && mDiskInserted) {
            // The target mounts the drive: it reads the first sector.
            const Body::DiskAccess read{0, mDiskSectorSize};
            Push(Type::DiskRead10, &read, sizeof read);
        }
        return;
    }
    if (mDiskHost.OnReply(head, body))
        return;
    int32_t result = 0;
    if (!ReadRecord(body, result)) {
        mLog.Add("rx %s reply without a result", TypeName(head.type));
        return;
    }
    std::lock_guard<std::mutex> lock(mStatusMutex);
    if (type == Type::DiskRead10) {
        // The data follows the 4-byte result, so bytes 510 and 511 of the sector sit at offsets
        // 514 and 515.
        const bool boot = body.size() >= 4 + 512 && body[4 + 510] == 0x55 && body[4 + 511] == 0xAA;
        mDiskReadResult = "result " + std::to_string(result) + (boot ? ", boot signature present" : "");
    } else {
        mDiskReadResult = "write result " + std::to_string(result);
    }
}

// Each step is delegated to mFlashModel. A body too short for its record is ignored without a
// reply, and the simulated erase and write delays sleep on the link thread, holding up everything
// else.
void ZotSimLink::OnFirmware(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    switch (Type(head.type)) {
    case Type::FwUpdateBegin: {
        uint32_t length = 0;
        // A short body or a refused length both give 0 sectors; the host then receives only a
        // warning log, no FwUpdateBegin reply.
        const uint16_t sectors = ReadRecord(body, length) ? mFlashModel.Begin(length) : 0;
        if (sectors == 0) {
            SendLog(kLogWarn, "firmware update refused: image length %u", length);
            return;
        }
        mLog.Add("firmware update begun: %u bytes, %u sectors", length, sectors);
        Push(Type::FwUpdateBegin, &sectors, 2);
        return;
    }
    case Type::EraseFlash: {
        uint16_t sector = 0;
        if (!ReadRecord(body, sector))
            return;
        if (const unsigned us = mFlashModel.EraseDelayUs())
            usleep(us);
        if (mFlashModel.Erase(sector))
            Push(Type::EraseFlash, &sector, 2);
        else
            mLog.Add("erase of sector %u failed", sector);
        return;
    }
    case Type::WriteFlash: {
        Body::FlashData data;
        if (!ReadRecord(body, data))
            return;
        if (const unsigned us = mFlashModel.WriteDelayUs())
            usleep(us);
        // The block data follows the FlashData header in the same body.
        if (mFlashModel.Write(data.blockIndex, data.crc32, body.data() + sizeof data,
                              body.size() - sizeof data))
            Push(Type::WriteFlash, &data.blockIndex, 2);
        else
            mLog.Add("write of block %u failed", data.blockIndex);
        return;
    }
    case Type::GetFwCrc: {
        uint32_t length = 0, crc = 0;
        // A reply is sent only when the model can produce a CRC for that length.
        if (ReadRecord(body, length) && mFlashModel.Crc(length, crc))
            Push(Type::GetFwCrc, &crc, 4);
        return;
    }
    case Type::FwUpdateFinish: {
        ZoFirmwareInfo header;
        std::string why;
        if (!ReadRecord(body, header))
            return;
        // On success the new version is only staged; the Reboot case activates it through
        // TakeStaged.
        if (!mFlashModel.Finish(header, why)) {
            mLog.Add("firmware finish refused: %s", why.c_str());
            SendLog(kLogWarn, "firmware finish refused: %s", why.c_str());
            return;
        }
        const uint8_t ack = 1;
        Push(Type::FwUpdateFinish, &ack, 1, head.seq);
        mLog.Add("firmware %u.%u verified, active after reboot", header.versionMajor, header.versionMinor);
        return;
    }
    default:
        return;
    }
}

// One lock for the whole report gives a consistent snapshot. Rates convert back from ppm: 5000
// shows as 0.5%.
std::string ZotSimLink::Status() const {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    std::ostringstream s;
    const uint32_t version = mMessageVersion.load();
    s << "host port open: " << (mHostOpen ? "yes" : "no") << "\n";
    s << "message version: " << (version >> 16) << "." << (version & 0xFFFF) << "\n";
    s << "firmware: " << mFirmware.major << "." << mFirmware.minor << "\n";
    s << "messages: received " << mRxMessages << ", sent " << mTxMessages << ", dropped " << mTxDropped
      << ", bytes corrupted " << mTxCorrupted << "\n";
    s << "pings: " << mPings << ", info reports " << mInfoSent << ", state reports " << mStatesSent << "\n";
    s << "config: " << (mConfigReceived ? "received" : "default") << ", log level " << mConfig.logLevel
      << ", state interval " << mConfig.stateReportInterval << " ms, vcomm "
      << unsigned(mConfig.features.vCommMode) << ", vterm " << unsigned(mConfig.features.vTermMode) << "\n";
    s << "keyboard legacy mode: " << (mLegacy ? "on" : "off") << "\n";
    s << "tx frame rate factor: " << mTxFactor << "\n";
    s << "faults: noise " << mNoisePpm.load() / 10000.0 << "%, drop " << mDropPpm.load() / 10000.0
      << "%, silent " << (mSilent.load() ? "on" : "off") << "\n";
    s << "target power: " << (mAtx.IsPowerOn() ? "on" : "off") << "\n";
    s << "disk: "
      << (mDiskInserted ? "inserted, " + std::to_string(mDiskSectors) + " x " +
                              std::to_string(mDiskSectorSize) + " bytes, " + mDiskReadResult
                        : std::string("none"))
      << "\n";
    return s.str();
}
