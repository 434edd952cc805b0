/*
 * Singleton channel that carries framed messages between the application and the device over a
 * serial port. Received bytes go through Input, which parses them and sends each message to a
 * handler registered by type. Pushes go into Output's rings, and its own thread drains them to the
 * port in chunks. mPortMutex is held shared while the port is used and exclusively while it is
 * replaced. Initialize starts the output thread, Shutdown sets the flag and wakes it, and
 * WaitShutdown joins it. SendAndWaitFor adds a send, poll and retry helper for requests.
 */
#include "device/protocol/ZocToviMsg.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocUtils.h"
#include "app/ZocVersion.h"
#include "device/protocol/ZoUtils.h"
#include "device/transport/ZocCommPortI.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

// Number of isDone checks after each send attempt.
constexpr int kPollCount = 30;
constexpr uint64_t kTemperatureLogIntervalMs = 60001;

// Little-endian: the bytes 0x02, 0x01 give 0x0102. The caller must make sure offset + 1 lies
// inside the body.
uint16_t ReadU16(const std::vector<uint8_t>& body, size_t offset) {
    return uint16_t(body[offset] | body[offset + 1] << 8);
}

// A NUL-terminated text field of a received record, which may lack its NUL.
std::string FieldText(const char* field, size_t size) {
    // strnlen stops at size, so a field without a NUL yields exactly size characters.
    return std::string(field, strnlen(field, size));
}

} // namespace

// One chunk taken from the rings is staged here. s_nLeft counts bytes still unwritten, and
// s_nTotalSent is the offset of the next byte to write.
uint8_t ZocToviMsg::Output::s_data[ZocToviMsg::Output::kChunkSize];
long ZocToviMsg::Output::s_nLeft = 0;
long ZocToviMsg::Output::s_nTotalSent = 0;

// ---- channel ----

uint64_t ZocToviMsg::NowTicks() {
    // A nonzero pinned value replaces the SDL clock, and zero means the real clock is used.
    const uint64_t pinned = ticksForTesting.load(std::memory_order_relaxed);
    return pinned != 0 ? pinned : SDL_GetTicks64();
}

ZocToviMsg::ZocToviMsg() : output(*this) {}

// Join skips the call when the destructor runs on the output thread itself.
ZocToviMsg::~ZocToviMsg() {
    mShuttingDown = true;
    output.Wake();
    output.Join();
}

ZocToviMsg& ZocToviMsg::Instance() {
    // Built on first use, so each static entry point shares this one channel.
    static ZocToviMsg channel;
    return channel;
}

void ZocToviMsg::Initialize() {
    ZocToviMsg& channel = Instance();
    // Clearing the flag lets the channel start again after a Shutdown and WaitShutdown. Start does
    // nothing while the old thread is still joinable.
    channel.mShuttingDown = false;
    channel.output.Start();
}

// This call does not wait: WaitShutdown joins the thread.
void ZocToviMsg::Shutdown() {
    ZocToviMsg& channel = Instance();
    channel.mShuttingDown = true;
    channel.output.Wake();
}

void ZocToviMsg::WaitShutdown() {
    Instance().output.Join();
}

bool ZocToviMsg::Flush(int timeoutMs) {
    ZocToviMsg& channel = Instance();
    // The output thread is the one that drains the rings, so waiting on it could never succeed.
    if (channel.OnOutputThread()) {
        return false;
    }
    Output& out = channel.output;
    std::unique_lock<std::mutex> lock(out.mMutex);
    // The predicate also ends the wait when the thread stops. The tests after it make the result
    // true only if nothing is queued and no chunk is being written; a timeout gives false.
    return out.mDrainedCond.wait_for(
               lock, std::chrono::milliseconds(timeoutMs),
               [&] { return !out.mRunning || (out.QueuedUnSafe() == 0 && !out.mBusy); }) &&
           out.QueuedUnSafe() == 0 && !out.mBusy;
}

void ZocToviMsg::SetCommPort(ZocCommPortI* port) {
    ZocToviMsg& channel = Instance();
    if (channel.OnOutputThread()) {
        channel.mCommPort.store(port); // it holds the port lock itself
        return;
    }
    // The exclusive lock waits until the output thread leaves its shared-locked send, so the port
    // is never swapped during a write.
    std::unique_lock<std::shared_mutex> lock(channel.mPortMutex);
    channel.mCommPort.store(port);
}

void ZocToviMsg::ResetTicks() {
    const uint64_t now = NowTicks();
    GetInput().SetLastActiveTicks(now);
    GetOutput().SetLastActiveTicks(now);
}

// ---- receive side ----

ZocToviMsg::Input::Input() {
    // Handlers are held by shared_ptr so OnDataReceived can copy one under the lock and call it
    // after releasing the lock. A concurrent removal then cannot destroy a running handler.
    auto set = [this](ZoMsg::Type type, Handler handler) {
        mHandlers[ZoMsg::ToU16(type)] = std::make_shared<const Handler>(std::move(handler));
    };
    set(ZoMsg::Type::ToviInfo, &ZocToviMsg::OnToviInfo);
    set(ZoMsg::Type::ToviState, &ZocToviMsg::OnToviState);
    set(ZoMsg::Type::Ping, [](const ZoMsg::Head&, const std::vector<uint8_t>&) {});
    set(ZoMsg::Type::ToviLog, [](const ZoMsg::Head&, const std::vector<uint8_t>& body) {
        ZocLog::OnToviLogMessage(body.data(), body.size());
    });
}

// A second registration for the same type replaces the first.
void ZocToviMsg::Input::AddMessageHandler(ZoMsg::Type type, Handler handler) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHandlers[ZoMsg::ToU16(type)] = std::make_shared<const Handler>(std::move(handler));
}

void ZocToviMsg::Input::RemoveMessageHandler(ZoMsg::Type type) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHandlers.erase(ZoMsg::ToU16(type));
}

bool ZocToviMsg::Input::HasMessageHandler(ZoMsg::Type type) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandlers.count(ZoMsg::ToU16(type)) != 0;
}

// A refused chunk is already counted as an overrun inside Push. Messages that are already stored
// are still popped below.
void ZocToviMsg::Input::OnDataReceived(const void* bytes, size_t length) {
    (void)Push(bytes, length);
    SetLastActiveTicks(NowTicks());
    ZoMsg::Head head;
    // The body buffer is kept per thread and reused; a call nested inside a
    // handler on the same thread takes a buffer of its own.
    thread_local std::vector<uint8_t> t_body;
    thread_local bool t_bodyInUse = false;
    std::vector<uint8_t> nestedBody;
    // A handler that feeds data back in on the same thread is given its own local buffer, because
    // the outer loop's body is still being used.
    std::vector<uint8_t>& body = t_bodyInUse ? nestedBody : t_body;
    const bool outermost = !t_bodyInUse;
    t_bodyInUse = true;
    while (PopMessage(head, body)) {
        std::shared_ptr<const Handler> handler;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const auto found = mHandlers.find(head.type);
            if (found != mHandlers.end()) {
                handler = found->second;
            }
        }
        // A stored but empty std::function is treated like a missing handler.
        if (handler && *handler) {
            (*handler)(head, body);
        } else {
            ZocLog::Application().Warn("No handler was set for the message type %hu", head.type);
        }
    }
    // Only the outermost call releases the thread's buffer, so a nested return leaves it marked as
    // in use for the outer loop.
    if (outermost)
        t_bodyInUse = false;
}

// ---- send side ----

ZocToviMsg::Output::Output(ZocToviMsg& channel) : ZoMsgOutBuffer<Output>(*this), mChannel(channel) {}

// Refusing while shutting down or with no open port keeps frames out of the rings when nothing
// would drain them.
bool ZocToviMsg::Output::PrePushPacket(ZoMsg::Type type, size_t bodySize) {
    const bool shuttingDown = mChannel.mShuttingDown.load();
    bool open = false;
    // The output thread already holds the shared port lock, and std::shared_mutex does not allow
    // the same thread to lock it again.
    if (mChannel.OnOutputThread()) { // already holds the port lock (a push from an unplug hook)
        ZocCommPortI* port = mChannel.mCommPort.load();
        open = port != nullptr && port->IsOpened();
    } else {
        std::shared_lock<std::shared_mutex> lock(mChannel.mPortMutex);
        ZocCommPortI* port = mChannel.mCommPort.load();
        open = port != nullptr && port->IsOpened();
    }
    if (shuttingDown || !open) {
        ZocLog::CommPort().Debug("Outbound msg was discarded (type %d, bodySize %zu, shutdown %d)",
                                 int(ZoMsg::ToU16(type)), bodySize, int(shuttingDown));
        return false;
    }
    return true;
}

void ZocToviMsg::Output::PostPushPacket(bool ok) {
    if (ok) {
        // Under the ring's mutex, so the wake cannot fall between the output
        // thread's test and its wait.
        std::lock_guard<std::mutex> lock(mMutex);
        mCond.notify_one();
    } else {
        // Logged for any failed push: a frame that did not fit, a body writer that failed, or a
        // refusal by PrePushPacket.
        ZocLog::CommPort().Error("Sending buffer for serial port is full");
    }
}

void ZocToviMsg::Output::Start() {
    if (!mThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRunning = true; // a Flush right after the start waits for the thread
        }
        mThread = std::thread(&Output::ThreadProc, this);
    }
}

void ZocToviMsg::Output::Wake() {
    std::lock_guard<std::mutex> lock(mMutex);
    mCond.notify_all();
}

void ZocToviMsg::Output::Join() {
    // A thread cannot join itself, so Join on the output thread returns without waiting.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) {
        mThread.join();
    }
}

// Each pass waits for queued bytes, marks the thread busy, sends under the shared port lock, then
// clears busy and wakes Flush once everything is out.
void ZocToviMsg::Output::ThreadProc() {
    pthread_setname_np(pthread_self(), "zt-msg-out"); // shown by top -H and in benchmarks
    mThreadId = std::this_thread::get_id();
    while (!mChannel.mShuttingDown) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mCond.wait(lock, [this] { return mChannel.mShuttingDown || QueuedUnSafe() > 0; });
            if (mChannel.mShuttingDown) {
                break;
            }
            mBusy = true;
        }
        {
            std::shared_lock<std::shared_mutex> portLock(mChannel.mPortMutex);
            ZocCommPortI* port = mChannel.mCommPort.load();
            if (port == nullptr || !port->IsOpened()) {
                // With no port, the queued frames of both lanes and any staged chunk are dropped,
                // so none of them reach a port set later.
                Clear(); // nobody to send to: drop what was queued
                s_nLeft = 0;
            } else {
                SendStaged(*port);
            }
        }
        std::lock_guard<std::mutex> lock(mMutex);
        // Bytes pushed during the send keep mBusy set, and the next wait returns at once because
        // the queue is not empty.
        if (s_nLeft == 0 && QueuedUnSafe() == 0) {
            mBusy = false;
            mDrainedCond.notify_all();
        }
    }
    // mRunning set to false wakes a waiting Flush, which then reports false if bytes remain.
    std::lock_guard<std::mutex> lock(mMutex);
    mRunning = false;
    mBusy = false;
    mDrainedCond.notify_all();
}

void ZocToviMsg::Output::SendStaged(ZocCommPortI& port) {
    // Stops on shutdown or a closed port. Otherwise it refills the chunk whenever it is empty and
    // writes until the chunk and the rings are both empty.
    while (!mChannel.mShuttingDown && port.IsOpened() && (s_nLeft > 0 || GetUsed() > 0)) {
        if (s_nLeft == 0) {
            // TakeBytes yields up to kChunkSize bytes of whole frames, with the input lane first
            // at each frame boundary. The offset restarts at 0.
            s_nLeft = long(TakeBytes(s_data, kChunkSize));
            s_nTotalSent = 0;
            continue;
        }
        const int sent = port.Write(s_data + s_nTotalSent, int(s_nLeft));
        // A partial write advances the offset: with 100 bytes staged and 60 written, the next
        // write starts at s_data + 60 with 40 left.
        if (sent > 0 && sent <= s_nLeft) {
            s_nTotalSent += sent;
            s_nLeft -= sent;
            SetLastActiveTicks(NowTicks());
        } else if (sent > s_nLeft) {
            ZocLog::CommPort().Error("More data (%d) than asked (%d) sent to Tovi", sent, int(s_nLeft));
            s_nLeft = 0;
        } else if (!port.IsOpened()) {
            break; // reported below
        } else if (sent < 0) {
            ZocLog::CommPort().Warn("Failed to send data to Tovi, discard %ld bytes, error %d", s_nLeft,
                                    -sent);
            s_nLeft = 0;
        }
        // 0: nothing went out this time; try again.
    }
    // A port that closed partway through a chunk loses the remainder here, so it is never written
    // to another port.
    if (s_nLeft > 0 && !port.IsOpened()) {
        ZocLog::CommPort().Debug("Comm port is closed, discard %ld bytes", s_nLeft);
        s_nLeft = 0;
    }
}

// ---- registrations ----

ZocToviMsg::ScopedMessageHandler::ScopedMessageHandler(ZoMsg::Type type, Handler handler) : mType(type) {
    // Registration lasts for the object's lifetime. The destructor removes whatever handler is
    // current for the type, even one registered later.
    ZocToviMsg::AddMessageHandler(type, std::move(handler));
}

ZocToviMsg::ScopedMessageHandler::~ScopedMessageHandler() {
    ZocToviMsg::RemoveMessageHandler(mType);
}

// ---- request helper ----

bool ZocToviMsg::SendAndWait(const char* name, int retries, int timeoutMs, bool logPolls,
                             const std::function<bool()>& send, const std::function<bool()>& isDone) {
    // The timeout goes through ZocUtils::GetDesiredCommWaitTimeout, and the waits are real thread
    // sleeps.
    return SendAndWaitFor(name, retries, ZocUtils::GetDesiredCommWaitTimeout(timeoutMs), logPolls, send,
                          isDone, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

bool ZocToviMsg::SendAndWaitFor(const char* name, int retries, int waitMs, bool logPolls,
                                const std::function<bool()>& send, const std::function<bool()>& isDone,
                                const std::function<void(int ms)>& sleep) {
    // The first wait is 80% of waitMs and each poll step 10%, with +1 so neither is zero. For
    // waitMs 100: first 81, step 11, and the logged timeout is 30 * 11 + 81 = 411 ms.
    const int first = 4 * waitMs / 5 + 1;
    const int step = waitMs / 10 + 1;
    for (int attempt = 1; attempt <= retries; ++attempt) {
        // The result of send is ignored, and a failed send still counts as an attempt.
        send();
        sleep(first);
        for (int poll = 1; poll <= kPollCount; ++poll) {
            if (isDone()) {
                if (logPolls) {
                    ZocLog::System().Debug("%s: Got response, poll count %d, timespan %d ms", name, poll,
                                           first + step * poll);
                }
                return true;
            }
            sleep(step);
        }
        // After a full attempt, a disconnected device ends the loop without the remaining retries.
        if (!ZocGlobals::toviConnected) {
            ZocLog::System().Info("%s: disconnected, abort", name);
            return false;
        }
        ZocLog::System().Warn("%s: Timed out, %d ms, retry %d/%d", name, kPollCount * step + first, attempt,
                              retries);
    }
    return false;
}

// ---- default handlers ----

void ZocToviMsg::OnToviInfo(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    using ZoMsg::Body::ToviInfo;
    static constexpr const char* kIncompatible =
        "This Application/firmware are not compatible. Please upgrade the application.\n";
    static constexpr const char* kAppProtocol = "The application protocol is v";
    const std::string appVersion =
        std::to_string(ZoMsg::kVersionMajor) + "." + std::to_string(ZoMsg::kVersionMinor);
    size_t size = body.size();
    bool accepted = false;

    // At least 4 bytes are needed to read the two 16-bit version words.
    if (size <= 3) {
        ZocNotice::Dialog("Tovi Error", kIncompatible, "( sizeof(msg)=", size,
                          " sizeof(clientmsg)=", sizeof(ToviInfo));
        ZocLog::CommPort().Error("Un-matched tovi information, %s",
                                 ZoUtils::BinaryToHexString(body.data(), std::min<size_t>(size, 16)).c_str());
    } else {
        const unsigned major = ReadU16(body, 0);
        const unsigned minor = ReadU16(body, 2);
        // A different major version or a newer minor version is refused. An older minor version is
        // accepted with a warning.
        if (major != ZoMsg::kVersionMajor) {
            ZocNotice::Dialog("Tovi Error", kIncompatible, kAppProtocol, appVersion,
                              ". The firmware protocol is v", major, ".", minor, ".");
        } else if (minor > ZoMsg::kVersionMinor) {
            ZocNotice::Dialog("Tovi Error", "The application is out-of-date, please update it. \n",
                              kAppProtocol, appVersion, ". The firmware protocol is v", major, ".", minor,
                              ".");
        } else {
            accepted = true;
            if (minor != ZoMsg::kVersionMinor) {
                ZocNotice::Dialog("Tovi Warning", "The Tovi firmware is out-of-date, please update it.\n",
                                  kAppProtocol, appVersion, ". The Tovi protocol is v", major, ".", minor,
                                  ".");
            }
        }
    }

    // Set on every ToviInfo, so a later acceptable report clears an earlier refusal.
    ZocGlobals::toviInfoRefused = !accepted;
    if (!accepted) {
        ZocLog::CommPort().Info("Invalid Tovi-Info:\n\t%s\n\t%s\n\t to disconnect Tovi",
                                ZoUtils::BinaryToHexString(&head, sizeof head).c_str(),
                                ZoUtils::BinaryToHexString(body.data(), body.size()).c_str());
        if (hooks.requestDisconnect) {
            hooks.requestDisconnect();
        }
        return;
    }

    // Only the fields this build knows are copied.
    if (size > sizeof(ToviInfo)) {
        ZocLog::Application().Info("ToviInfo has more info from device, please update Tovi app");
        size = sizeof(ToviInfo);
    }
    // Bytes beyond a shorter report keep their previous values.
    const ToviInfo info = ZocGlobals::toviInfo.Update([&](ToviInfo& stored) {
        std::memcpy(&stored, body.data(), size);
        return stored;
    });
    ZocVersion::FirmwareVersion.Set(ZocVersion(info.firmwareVersionMajor, info.firmwareVersionMinor));
    ZocLog::Application().Info(
        "Tovi info: message version %hu.%hu, uid 0x%08llX, board %s\n           sku %d,  firmware %hu.%hu, "
        "%s  "
        "boot %hu.%hu, %s  features 0x%X",
        info.messageVersionMajor, info.messageVersionMinor, (unsigned long long)info.uid,
        FieldText(info.boardName, sizeof info.boardName).c_str(), int(info.sku), info.firmwareVersionMajor,
        info.firmwareVersionMinor, FieldText(info.firmwareLabel, sizeof info.firmwareLabel).c_str(),
        info.bootVersionMajor, info.bootVersionMinor,
        FieldText(info.bootLabel, sizeof info.bootLabel).c_str(), unsigned(info.features));
    (void)PushPacket(ZoMsg::Type::Ping, ZoMsg::Body::PingType{ZoMsg::Body::PingType::kKeepAlive});
    // Runs only after an accepted report, once the stored info and firmware version are updated
    // and the keep-alive ping is pushed.
    if (hooks.checkFirmwareUpdate) {
        hooks.checkFirmwareUpdate();
    }
}

// Each GPIO has two bits, the upper marking it valid and the lower its level, printed GPIO 3
// first. For 0xB4: GPIO 3 is L, GPIO 2 is H, and GPIOs 1 and 0 are invalid, giving "LH--".
void ZocToviMsg::GetPinLevelsString(uint8_t pinLevels, char text[5]) {
    for (int gpio = 3; gpio >= 0; --gpio) {
        const bool valid = (pinLevels >> (2 * gpio + 1)) & 1;
        const bool high = (pinLevels >> (2 * gpio)) & 1;
        text[3 - gpio] = !valid ? '-' : high ? 'H' : 'L';
    }
    text[4] = '\0';
}

void ZocToviMsg::OnToviState(const ZoMsg::Head&, const std::vector<uint8_t>& body) {
    // The last state that was logged, and when (message input thread only).
    static ZoMsg::Body::ToviState sLogged{};
    static uint64_t sLoggedTicks = 0;

    // Bytes beyond a shorter report keep their previous values.
    const size_t size = std::min(body.size(), sizeof(ZoMsg::Body::ToviState));
    ZoMsg::Body::ToviState state{};
    // Only the first size bytes are compared and copied. An empty body or identical bytes leave
    // changed false and skip the hooks and the log.
    const bool changed = size != 0 && ZocGlobals::toviState.Update([&](ZoMsg::Body::ToviState& stored) {
        if (std::memcmp(&stored, body.data(), size) == 0)
            return false;
        std::memcpy(&stored, body.data(), size);
        state = stored;
        return true;
    });
    if (!changed) {
        return;
    }
    if (hooks.toviStateChanged) {
        hooks.toviStateChanged();
    }

    const uint64_t now = NowTicks();
    // With the same states and pins, no temperature change is logged. A 1-degree change is logged
    // only once kTemperatureLogIntervalMs has passed since the last log, and larger changes always
    // are. Example: logged at 40 at tick 0, 41 at tick 10000 is skipped.
    if (state.states == sLogged.states && state.pinLevels == sLogged.pinLevels) {
        const int delta = std::abs(int(state.temperature) - int(sLogged.temperature));
        if (delta == 0 || (delta == 1 && now - sLoggedTicks < kTemperatureLogIntervalMs)) {
            return;
        }
    }
    sLogged = state;
    sLoggedTicks = now;
    char levels[5];
    GetPinLevelsString(state.pinLevels, levels);
    char bits[9];
    // Prints pinLevels as binary, most significant bit first.
    for (int bit = 7; bit >= 0; --bit) {
        bits[7 - bit] = ((state.pinLevels >> bit) & 1) ? '1' : '0';
    }
    bits[8] = '\0';
    ZocLog::Application().Info("ToviState: states %08X, temperature %hhuC, GPIO %s (%s)",
                               unsigned(state.states & 0xFFFFFFFFu), state.temperature, levels, bits);
}
