#pragma once
#include "device/protocol/ZoMsg.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The one ordered path of every keyboard and mouse report, pasted text and
// macro to the Tovi. A paste is up to about two thousand keyboard reports,
// more than the send ring's input lane holds at once; a worker feeds them in
// order, waiting for room whenever the lane is full, so a burst is never cut
// off halfway and its final all-zero release always goes out. Reports of the
// capture, hotkeys and the rest take the same path: while anything is queued
// they queue behind it (a key typed during a paste lands after the paste,
// never inside it); otherwise they are pushed at once on the caller's thread.
//
// When the link goes down the rest of the queue is dropped (there is no
// target to type on). When the ring makes no progress for kStallMs, the rest
// is dropped too and one all-zero report is still tried, so no key stays held.
class ZocKeySender {
public:
    enum class PushResult { Sent, Full, Refused };

    struct Item {
        ZoMsg::Type type = ZoMsg::Type::Keyboard;
        ZoMsg::Body::Keyboard report{}; // for Keyboard
        ZoMsg::Body::Mouse mouse{};     // for Mouse
        std::string bytes;              // the body of any other type
        char tag = 'T';                 // log tag of a keyboard report
    };

    // Where items go; replaced by tests.
    struct Io {
        std::function<PushResult(const Item&)> push;
        std::function<void(int ms)> sleep;
    };
    static Io& GetIo();
    // Back to the real channel and sleeping (tests); waits for the queue first.
    static void ResetIo();

    static constexpr int kStallMs = 3000;

    // Queues `reports` as keyboard reports logged with `tag`.
    static void SendReports(const std::vector<ZoMsg::Body::Keyboard>& reports, char tag);
    // Queues one message with a raw body (PasteText).
    static void SendMessage(ZoMsg::Type type, std::string bytes);
    // One report, in order with everything queued before it: pushed at once
    // when nothing waits, else queued. Any thread.
    static void SendKeyboard(const ZoMsg::Body::Keyboard& report, char tag);
    static void SendMouse(const ZoMsg::Body::Mouse& report);

    // Items not yet pushed (the one in flight included).
    static size_t GetPending();
    // Blocks until every queued item was pushed or dropped (tests, shutdown).
    static void WaitIdle();
    // Drops what is queued and ends the worker; safe to call again.
    static void Finalize();
};
