#pragma once
// The insert/eject exchange that tells the Tovi about the served image.
#include "device/protocol/ZoMsg.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class ZocToviDiskControl {
public:
    // Asks up to four times, with longer waits, about two seconds in all;
    // false (and a notification) when no answer came or the Tovi refused.
    static bool NotifyDiskInserted();
    static bool NotifyDiskEjected();
    // Waits for the control response: ⌊4T/5⌋+1 ms, then up to 30 polls
    // ⌊T/10⌋+1 ms apart, T the base stretched for the line speed. False only
    // when the wait timed out (a disconnect ends it early with true).
    static bool WaitResponse(const char* name, int baseMs, bool verbose);
    static void OnResponse(const ZoMsg::Head& head, const std::vector<uint8_t>& body);

private:
    // The outstanding request: sequence number, then result, then the received flag.
    struct Response {
        std::atomic<uint16_t> seq; // atomics start at zero
        std::atomic<uint8_t> result;
        std::atomic<bool> received;
    };
    static bool Exchange(const char* name, bool insert);
    // Pushes the request and arms the response for its sequence number.
    static bool Send(bool insert);

    static inline std::mutex s_mutex;    // one control exchange at a time
    static inline std::mutex s_seqMutex; // the request's push and its sequence number, against the response
    static inline Response s_response;
};
