#pragma once
#include "device/protocol/ZoMsg.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The target computer as the USB host of the Tovi's drive: once a disk is
// inserted it reads and writes the volume only through DiskRead10 and
// DiskWrite10 requests to the application, with the project's FAT engine on
// top of a block device that speaks those requests. Serves the control
// commands "disk ls|get|put|mkdir|rm"; each answers after every request it
// caused was answered (or timed out).
//
// Security: replies are untrusted; a reply is taken only for the outstanding
// request's sequence number and only with the exact size its request implies.
class ZotSimDiskHost {
public:
    // Pushes one request with the given sequence number; false when refused.
    using Send = std::function<bool(ZoMsg::Type type, uint16_t seq, const std::vector<uint8_t>& body)>;
    static constexpr uint32_t kMaxTransfer = 1024; // bytes per request (a reply body holds 1088)
    // Requests of one transfer in flight at a time: the next is on the line
    // while the application answers the one before (replies come in order).
    static constexpr size_t kWindow = 2;
    static constexpr int kReplyTimeoutMs = 5000;

    explicit ZotSimDiskHost(Send send) : mSend(std::move(send)) {}

    // Serial thread: the drive appears or goes away.
    void Inserted(uint32_t sectorSize, uint32_t sectors);
    void Ejected();
    // Serial thread: a reply; false when it answers none of our requests.
    bool OnReply(const ZoMsg::Head& head, const std::vector<uint8_t>& body);

    // Control thread: "ls PATH", "get PATH", "put PATH TEXT", "mkdir PATH",
    // "rm PATH" (a put's path ends at the first space; the others take the
    // rest of the line). The answer ends in a newline, except get's (the
    // file's bytes); failures start with "error:". "bench BYTES" times 4 KiB
    // reads of the volume's first BYTES and writing them back.
    std::string Command(const std::string& args);
    // Requests sent and replies taken so far.
    uint64_t Requests() const;

    // The block device of the engine (one drive at a time, used under Command).
    bool Transfer(bool write, uint64_t offset, uint8_t* data, uint32_t length);
    uint32_t VolumeSectors() const; // in 512-byte sectors

private:
    std::string Bench(const std::string& bytesText);

    Send mSend;
    mutable std::mutex mMutex;
    std::condition_variable mCond;
    bool mInserted = false;
    uint32_t mSectorSize = 0, mSectors = 0;
    uint16_t mNextSeq = 0x4000;
    // Requests sent and not yet answered, oldest first.
    struct Outstanding {
        uint16_t seq = 0;
        uint16_t type = 0;
        bool got = false;
        std::vector<uint8_t> reply;
    };
    std::deque<Outstanding> mOutstanding;
    uint64_t mRequests = 0;
    std::mutex mCommandMutex; // one command at a time (the engine is process-wide)
};
