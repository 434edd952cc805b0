#include "input/ZocKeySender.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "device/protocol/ZocToviMsg.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {
ZocKeySender::PushResult RealPush(const ZocKeySender::Item& item) {
    using R = ZocKeySender::PushResult;
    if (!ZocGlobals::toviConnected || ZocToviMsg::IsShuttingDown())
        return R::Refused;
    ZocToviMsg::Output& out = ZocToviMsg::GetOutput();
    const size_t body = item.type == ZoMsg::Type::Keyboard ? sizeof item.report : item.bytes.size();
    // Wait for room instead of letting the push fail: a failed push is an
    // error line in the log each time.
    if (out.GetCapacity() - out.GetUsed() < body + ZoMsg::kFrameOverhead)
        return R::Full;
    const bool ok =
        item.type == ZoMsg::Type::Keyboard
            ? ZocToviMsg::PushPacket(ZoMsg::Type::Keyboard, item.report)
            : ZocToviMsg::PushPacketWithBuffer(item.type, nullptr, item.bytes.size(), item.bytes.data());
    if (ok)
        return R::Sent;
    return ZocGlobals::toviConnected ? R::Full : R::Refused;
}

ZocKeySender::Io MakeRealIo() {
    ZocKeySender::Io io;
    io.push = RealPush;
    io.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return io;
}

struct State {
    std::mutex mutex;
    std::condition_variable wake; // items queued, or stop
    std::condition_variable idle; // the queue ran empty
    std::deque<ZocKeySender::Item> queue;
    bool busy = false; // the worker holds an item
    bool stop = false;
    std::thread worker;
    ZocKeySender::Io io = MakeRealIo();

    // At process exit without Finalize (tests): end the worker.
    ~State() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.clear();
            stop = true;
            wake.notify_all();
        }
        if (worker.joinable())
            worker.join();
    }
};

State& S() {
    static State state;
    return state;
}

void Log(const ZocKeySender::Item& item) {
    if (item.type != ZoMsg::Type::Keyboard) {
        ZocLog::Keyboard().Debug("Message %u sent with %zu bytes", unsigned(ZoMsg::ToU16(item.type)),
                                 item.bytes.size());
        return;
    }
    const ZoMsg::Body::Keyboard& r = item.report;
    ZocLog::Keyboard().Debug("Keyboard.%c: modifers %02hhX, keys %02hhX %02hhX %02hhX %02hhX %02hhX %02hhX",
                             item.tag, r.modifiers, r.keys[0], r.keys[1], r.keys[2], r.keys[3], r.keys[4],
                             r.keys[5]);
}

bool IsRelease(const ZocKeySender::Item& item) {
    static const ZoMsg::Body::Keyboard zero{};
    return item.type == ZoMsg::Type::Keyboard && std::memcmp(&item.report, &zero, sizeof zero) == 0;
}

// Pushes one item, waiting while the ring is full. False when it could not
// be delivered (link down, stalled, or shutting down).
bool Deliver(State& s, const ZocKeySender::Item& item, ZocKeySender::Io& io) {
    int waitedMs = 0;
    for (;;) {
        switch (io.push(item)) {
        case ZocKeySender::PushResult::Sent:
            Log(item);
            return true;
        case ZocKeySender::PushResult::Refused:
            return false;
        case ZocKeySender::PushResult::Full:
            break;
        }
        if (waitedMs >= ZocKeySender::kStallMs)
            return false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stop)
                return false;
        }
        io.sleep(1);
        ++waitedMs;
    }
}

void Run() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.stop || !s.queue.empty(); });
        if (s.queue.empty()) { // stop with nothing left
            s.busy = false;
            s.idle.notify_all();
            return;
        }
        ZocKeySender::Item item = std::move(s.queue.front());
        s.queue.pop_front();
        s.busy = true;
        ZocKeySender::Io io = s.io;
        lock.unlock();
        const bool ok = Deliver(s, item, io);
        lock.lock();
        if (!ok) {
            const size_t dropped = s.queue.size() + 1;
            s.queue.clear();
            ZocLog::Keyboard().Warn("Typing stopped, %zu keyboard messages not sent", dropped);
            // A dropped release would leave keys held on the target: one try.
            if (!IsRelease(item) && item.type == ZoMsg::Type::Keyboard) {
                ZocKeySender::Item release;
                release.tag = item.tag;
                lock.unlock();
                if (io.push(release) == ZocKeySender::PushResult::Sent)
                    Log(release);
                lock.lock();
            }
        }
        s.busy = false;
        if (s.queue.empty())
            s.idle.notify_all();
    }
}

void StartLocked(State& s) {
    if (!s.worker.joinable()) {
        s.stop = false;
        s.worker = std::thread(Run);
    }
}
} // namespace

ZocKeySender::Io& ZocKeySender::GetIo() {
    return S().io;
}

void ZocKeySender::ResetIo() {
    WaitIdle();
    std::lock_guard<std::mutex> lock(S().mutex);
    S().io = MakeRealIo();
}

void ZocKeySender::SendReports(const std::vector<ZoMsg::Body::Keyboard>& reports, char tag) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const ZoMsg::Body::Keyboard& report : reports) {
        Item item;
        item.report = report;
        item.tag = tag;
        s.queue.push_back(std::move(item));
    }
    StartLocked(s);
    s.wake.notify_one();
}

void ZocKeySender::SendMessage(ZoMsg::Type type, std::string bytes) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Item item;
    item.type = type;
    item.bytes = std::move(bytes);
    s.queue.push_back(std::move(item));
    StartLocked(s);
    s.wake.notify_one();
}

size_t ZocKeySender::GetPending() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().queue.size() + (S().busy ? 1 : 0);
}

void ZocKeySender::WaitIdle() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.idle.wait(lock, [&] { return s.queue.empty() && !s.busy; });
}

void ZocKeySender::Finalize() {
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.queue.empty())
            ZocLog::Keyboard().Info("Typing cancelled at exit, %zu keyboard messages not sent",
                                    s.queue.size());
        s.queue.clear();
        s.stop = true;
        s.wake.notify_all();
    }
    if (s.worker.joinable())
        s.worker.join();
}
