/*
 * Sends keyboard, mouse and other messages to the Tovi link in order, through one worker thread
 * and a queue shared with the callers. SendReports and SendMessage always queue. SendKeyboard and
 * SendMouse push straight into the output ring when nothing is queued or in flight, and otherwise
 * join the queue. The worker retries a full ring once per millisecond up to kStallMs. When an item
 * cannot be delivered, it drops the rest of the queue and makes one try at a release so that no
 * key stays down on the target. The Io hooks stand in for push and sleep, and ResetIo puts the
 * real ones back once the queue is idle.
 */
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
// Refused means give up (no link, or shutting down); Full means retry later; Sent means the item
// is in the ring.
ZocKeySender::PushResult RealPush(const ZocKeySender::Item& item) {
    using R = ZocKeySender::PushResult;
    if (!ZocGlobals::toviConnected || ZocToviMsg::IsShuttingDown())
        return R::Refused;
    ZocToviMsg::Output& out = ZocToviMsg::GetOutput();
    // Keyboard and mouse items go as their fixed-size records; any other type goes as its byte
    // string, sized by its length.
    const size_t body = item.type == ZoMsg::Type::Keyboard ? sizeof item.report
                        : item.type == ZoMsg::Type::Mouse  ? sizeof item.mouse
                                                           : item.bytes.size();
    // Wait for room instead of letting the push fail: a failed push is an
    // error line in the log each time.
    if (out.GetFree(item.type) < body + ZoMsg::kFrameOverhead)
        return R::Full;
    bool ok = false;
    if (item.type == ZoMsg::Type::Keyboard)
        ok = ZocToviMsg::PushPacket(ZoMsg::Type::Keyboard, item.report);
    else if (item.type == ZoMsg::Type::Mouse)
        ok = ZocToviMsg::PushPacket(ZoMsg::Type::Mouse, item.mouse);
    else
        ok = ZocToviMsg::PushPacketWithBuffer(item.type, nullptr, item.bytes.size(), item.bytes.data());
    if (ok)
        return R::Sent;
    // A failed push with the link still up counts as Full so Deliver keeps retrying; a link that
    // dropped meanwhile ends delivery.
    return ZocGlobals::toviConnected ? R::Full : R::Refused;
}

ZocKeySender::Io MakeRealIo() {
    ZocKeySender::Io io;
    io.push = RealPush;
    io.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return io;
}

// Everything the worker and the callers share, guarded by `mutex`. `queue` together with `busy`
// tells whether anything is pending, which GetPending, WaitIdle and SendInOrder rely on.
struct State {
    std::mutex mutex;
    std::condition_variable wake; // items queued, or stop
    std::condition_variable idle; // the queue ran empty
    std::deque<ZocKeySender::Item> queue;
    bool busy = false;     // the worker holds an item
    bool keysHeld = false; // the last keyboard report pushed holds keys
    bool stop = false;
    std::thread worker;
    // The worker copies this for each item, so hooks swapped in mid-delivery take effect from the
    // next item.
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

// Built on first use; at exit its destructor stops and joins the worker.
State& S() {
    static State state;
    return state;
}

// Reports are not logged one by one (what is typed stays out of the log);
// other messages by type and length.
void Log(const ZocKeySender::Item& item) {
    if (item.type != ZoMsg::Type::Keyboard && item.type != ZoMsg::Type::Mouse)
        ZocLog::Keyboard().Debug("Message %u sent with %zu bytes", unsigned(ZoMsg::ToU16(item.type)),
                                 item.bytes.size());
}

bool IsRelease(const ZocKeySender::Item& item) {
    // An all-zero keyboard report releases every key, so a release is recognized by comparing
    // bytes with a value-initialized report.
    static const ZoMsg::Body::Keyboard zero{};
    return item.type == ZoMsg::Type::Keyboard && std::memcmp(&item.report, &zero, sizeof zero) == 0;
}

// Pushes one item, waiting while the ring is full. False when it could not
// be delivered (link down, stalled, or shutting down).
bool Deliver(State& s, const ZocKeySender::Item& item, ZocKeySender::Io& io) {
    // The stall limit counts 1 ms sleeps, not clock time, so kStallMs full results end the wait.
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
            // Checking stop between retries lets Finalize end a delivery that is waiting on a full
            // ring, without waiting out the stall.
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
        // The predicate passed, so an empty queue here means stop was set. With stop set but items
        // still queued, the loop keeps delivering and only exits once the queue is empty.
        if (s.queue.empty()) { // stop with nothing left
            s.busy = false;
            s.idle.notify_all();
            return;
        }
        ZocKeySender::Item item = std::move(s.queue.front());
        s.queue.pop_front();
        // Set before unlocking so that SendInOrder and WaitIdle treat this item as in flight while
        // the lock is released.
        s.busy = true;
        ZocKeySender::Io io = s.io;
        // Delivery runs unlocked, so callers can queue more items while the worker sleeps on a
        // full ring.
        lock.unlock();
        const bool ok = Deliver(s, item, io);
        lock.lock();
        if (ok && item.type == ZoMsg::Type::Keyboard)
            s.keysHeld = !IsRelease(item);
        if (!ok) {
            // The failed item plus everything behind it.
            const size_t dropped = s.queue.size() + 1;
            s.queue.clear();
            ZocLog::Keyboard().Warn("Typing stopped, %zu keyboard messages not sent", dropped);
            // A dropped release would leave keys held on the target: one try.
            if (s.keysHeld || (!IsRelease(item) && item.type == ZoMsg::Type::Keyboard)) {
                ZocKeySender::Item release;
                release.tag = item.tag;
                lock.unlock();
                // A single push with no waiting: the link has just failed, so this release is not
                // retried.
                const bool released = io.push(release) == ZocKeySender::PushResult::Sent;
                lock.lock();
                if (released)
                    s.keysHeld = false;
            }
        }
        s.busy = false;
        // WaitIdle also waits for busy to clear, so waking it only on an empty queue is enough.
        if (s.queue.empty())
            s.idle.notify_all();
    }
}

// Needs `mutex` held. Starts the worker when none is running, including after Finalize has joined
// it; stop is reset so the new worker does not exit at once.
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
    // Waits first so that items already queued are not handed to the real link midway through a
    // test's hooks.
    WaitIdle();
    std::lock_guard<std::mutex> lock(S().mutex);
    S().io = MakeRealIo();
}

// The whole batch is queued under one lock, so no other sender's items interleave with it. Only
// the count is logged, never the keys.
void ZocKeySender::SendReports(const std::vector<ZoMsg::Body::Keyboard>& reports, char tag) {
    State& s = S();
    ZocLog::Keyboard().Debug("Keyboard.%c: %zu reports queued", tag, reports.size());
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
    // Keyboard and mouse reports travel in their records, not as raw bytes.
    if (type == ZoMsg::Type::Keyboard && bytes.size() == sizeof item.report)
        std::memcpy(&item.report, bytes.data(), sizeof item.report);
    else if (type == ZoMsg::Type::Mouse && bytes.size() == sizeof item.mouse)
        std::memcpy(&item.mouse, bytes.data(), sizeof item.mouse);
    else
        item.bytes = std::move(bytes);
    s.queue.push_back(std::move(item));
    StartLocked(s);
    s.wake.notify_one();
}

namespace {
void SendInOrder(ZocKeySender::Item item) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.queue.empty() && !s.busy) {
        // Nothing ahead of it: straight into the ring, under the lock, so
        // that nothing queued meanwhile overtakes it.
        switch (s.io.push(item)) {
        case ZocKeySender::PushResult::Sent:
            if (item.type == ZoMsg::Type::Keyboard)
                s.keysHeld = !IsRelease(item);
            return;
        case ZocKeySender::PushResult::Refused: // no link: nothing to type on
            return;
        // A full ring sends the item to the queue, where the worker waits for room while keeping
        // it behind nothing.
        case ZocKeySender::PushResult::Full:
            break;
        }
    }
    s.queue.push_back(std::move(item));
    StartLocked(s);
    s.wake.notify_one();
}
} // namespace

void ZocKeySender::SendKeyboard(const ZoMsg::Body::Keyboard& report, char tag) {
    Item item;
    item.report = report;
    item.tag = tag;
    SendInOrder(std::move(item));
}

void ZocKeySender::SendMouse(const ZoMsg::Body::Mouse& report) {
    Item item;
    item.type = ZoMsg::Type::Mouse;
    item.mouse = report;
    SendInOrder(std::move(item));
}

// The queued items plus the one the worker holds, if any.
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
        // Queued items are dropped rather than delivered, so the worker exits once it has finished
        // at most the item it holds. A later send starts a new worker through StartLocked.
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
