/*
 * Gives control commands access to a FAT volume on the disk inserted in the target. Command mounts
 * the volume through the FAT engine, whose media callbacks turn 512-byte sector access into
 * DiskRead10/DiskWrite10 requests sent through mSend. Transfer splits a byte range into chunks of
 * at most kMaxTransfer and keeps up to kWindow requests out. It takes replies in request order as
 * OnReply fills matching entries under mMutex and wakes mCond. Inserted and Ejected update the
 * drive state; mCommandMutex lets only one command run at a time.
 */
#include "sim/ZotSimDiskHost.h"

#include "vdisk/fatfs/ZotFatFs.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The engine's block device: the inserted drive (the context) through
// DiskRead10/DiskWrite10 requests.
DRESULT MediaRead(void* context, uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* host = static_cast<ZotSimDiskHost*>(context);
    // The engine counts 512-byte sectors whatever the drive's sector size. The 64-bit sum keeps
    // sector + count from wrapping before the bound check.
    if (uint64_t(sector) + count > host->VolumeSectors())
        return RES_ERROR;
    return host->Transfer(false, uint64_t(sector) * 512, buffer, count * 512) ? RES_OK : RES_ERROR;
}
DRESULT MediaWrite(void* context, const uint8_t* data, uint32_t sector, uint32_t count) {
    auto* host = static_cast<ZotSimDiskHost*>(context);
    if (uint64_t(sector) + count > host->VolumeSectors())
        return RES_ERROR;
    // Transfer only reads from the buffer when writing, so dropping const does not change the
    // data.
    return host->Transfer(true, uint64_t(sector) * 512, const_cast<uint8_t*>(data), count * 512) ? RES_OK
                                                                                                 : RES_ERROR;
}

std::string Error(const std::string& what, FRESULT res) {
    return "error: " + what + ": " + f_resulttext(res) + "\n";
}

} // namespace

void ZotSimDiskHost::Inserted(uint32_t sectorSize, uint32_t sectors) {
    std::lock_guard<std::mutex> lock(mMutex);
    mInserted = true;
    mSectorSize = sectorSize;
    mSectors = sectors;
}

void ZotSimDiskHost::Ejected() {
    std::lock_guard<std::mutex> lock(mMutex);
    mInserted = false;
    mOutstanding.clear();
    // Clearing the list wakes waiting transfers with an empty front, which makes them fail at
    // once.
    mCond.notify_all(); // outstanding requests fail at once
}

uint64_t ZotSimDiskHost::Requests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

uint32_t ZotSimDiskHost::VolumeSectors() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // The drive's sectors in 512-byte units: for example 1000 sectors of 4096 bytes give 8000.
    return uint32_t(uint64_t(mSectorSize) * mSectors / 512);
}

bool ZotSimDiskHost::OnReply(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Outstanding& o : mOutstanding) {
        // Matches a not yet answered request by sequence and type. A late reply, after its
        // transfer was forgotten, matches nothing and returns false.
        if (o.seq == head.seq && o.type == head.type && !o.got) {
            o.reply = body;
            o.got = true;
            mCond.notify_all();
            return true;
        }
    }
    return false;
}

bool ZotSimDiskHost::Transfer(bool write, uint64_t offset, uint8_t* data, uint32_t length) {
    const ZoMsg::Type type = write ? ZoMsg::Type::DiskWrite10 : ZoMsg::Type::DiskRead10;
    const uint16_t typeCode = ZoMsg::ToU16(type);
    // Number of requests, rounded up: a length of 2.5 × kMaxTransfer needs 3. A length of 0 sends
    // nothing and succeeds.
    const uint32_t count = (length + kMaxTransfer - 1) / kMaxTransfer;
    // Only this transfer has requests out (commands run one at a time): when
    // it ends early they are forgotten, and a late reply answers nothing.
    auto forget = [this] {
        std::lock_guard<std::mutex> lock(mMutex);
        mOutstanding.clear();
        return false;
    };
    uint32_t sent = 0;
    for (uint32_t answered = 0; answered < count;) {
        // Fill the window.
        while (sent < count && sent - answered < kWindow) {
            const uint32_t done = sent * kMaxTransfer;
            const uint32_t n = std::min(kMaxTransfer, length - done);
            const uint64_t at = offset + done;
            // The request carries the byte offset in 32 bits, so any chunk starting past 4 GiB
            // fails the transfer.
            if (at > UINT32_MAX)
                return forget();
            const ZoMsg::Body::DiskAccess access{uint32_t(at), n};
            std::vector<uint8_t> body(sizeof access + (write ? n : 0));
            std::memcpy(body.data(), &access, sizeof access);
            if (write)
                std::memcpy(body.data() + sizeof access, data + done, n);
            uint16_t seq;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (!mInserted)
                    return forget();
                seq = mNextSeq++;
                // The sequence never becomes 0; after it wraps it restarts at 0x4000.
                if (mNextSeq == 0)
                    mNextSeq = 0x4000;
                // The entry is queued before sending, so a reply that arrives at once already
                // finds it.
                mOutstanding.push_back({seq, typeCode, false, {}});
                ++mRequests;
            }
            if (!mSend(type, seq, body))
                return forget();
            ++sent;
        }
        // The oldest one's reply: the result, then (reads) exactly the data
        // asked for.
        const uint32_t done = answered * kMaxTransfer;
        const uint32_t n = std::min(kMaxTransfer, length - done);
        std::vector<uint8_t> reply;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            auto front = [&]() -> Outstanding* {
                return mOutstanding.empty() ? nullptr : &mOutstanding.front();
            };
            // Waits until the oldest request is answered or the list is cleared. Replies that
            // arrive out of order stay in their entries until they reach the front. A timeout
            // fails the whole transfer.
            mCond.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs), [&] {
                Outstanding* o = front();
                return !o || o->got;
            });
            Outstanding* o = front();
            if (!o || !o->got) {
                lock.unlock();
                return forget();
            }
            reply = std::move(o->reply);
            mOutstanding.pop_front();
        }
        // The 4-byte result is copied in host byte order and must equal the chunk length. A reply
        // that is too short leaves -1, which never matches.
        int32_t result = -1;
        if (reply.size() >= 4)
            std::memcpy(&result, reply.data(), 4);
        const size_t expect = 4 + (write ? 0 : n);
        if (result != int32_t(n) || reply.size() != expect)
            return forget();
        if (!write)
            std::memcpy(data + done, reply.data() + 4, n);
        ++answered;
    }
    return true;
}

std::string ZotSimDiskHost::Command(const std::string& args) {
    // One command at a time means only one transfer has requests out, which the clearing in forget
    // relies on.
    std::lock_guard<std::mutex> commandLock(mCommandMutex);
    // "put PATH TEXT": the path ends at the first space; the other commands
    // take the whole rest as the path (spaces included).
    std::istringstream in(args);
    std::string op, path, text;
    in >> op;
    std::getline(in >> std::ws, path);
    if (op == "put") {
        const size_t space = path.find(' ');
        text = space == std::string::npos ? "" : path.substr(space + 1);
        path = path.substr(0, space);
    }
    if (op.empty() || path.empty())
        return "error: disk takes ls|get|put|mkdir|rm and a path (put also the text)\n";
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mInserted)
            return "error: no disk is inserted\n";
    }
    // `bench` takes its byte count in the path position.
    if (op == "bench")
        return Bench(path);
    // The media is set before mounting, with this host as the callbacks' context, and cleared
    // after unmounting. A mount option of 1 mounts immediately, so volume errors show here.
    const FatMedia media{this, VolumeSectors(), MediaRead, MediaWrite};
    f_setmedia(&media);
    FATFS fs;
    std::string answer;
    FRESULT res = f_mount(&fs, "/", 1);
    if (res != FR_OK) {
        answer = Error("mount", res);
    } else if (op == "ls") {
        FF_DIR dir;
        res = f_opendir(&dir, path.c_str());
        FILINFO fi;
        // An entry with an empty name marks the end of the directory.
        while (res == FR_OK && (res = f_readdir(&dir, &fi)) == FR_OK && fi.fname[0]) {
            answer += (fi.fattrib & AM_DIR) ? std::string("<DIR>") : std::to_string(fi.fsize);
            answer += std::string(" ") + fi.fname + "\n";
        }
        if (res != FR_OK)
            answer = Error(path, res);
        else
            (void)f_closedir(&dir);
    } else if (op == "get") {
        FIL f;
        res = f_open(&f, path.c_str(), FA_READ);
        std::vector<char> buf(4096);
        // Reads 4 KiB at a time until a read returns no bytes.
        while (res == FR_OK) {
            uint32_t n = 0;
            res = f_read(&f, buf.data(), uint32_t(buf.size()), &n);
            if (res != FR_OK || n == 0)
                break;
            answer.append(buf.data(), n);
        }
        if (res != FR_OK)
            answer = Error(path, res);
        else
            (void)f_close(&f); // read only
    } else if (op == "put") {
        FIL f;
        res = f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
        uint32_t n = 0;
        if (res == FR_OK)
            res = f_write(&f, text.data(), uint32_t(text.size()), &n);
        if (res == FR_OK && n < text.size())
            res = FR_DENIED; // the volume is full
        // Closing after a successful write flushes the file, and a close error is reported too.
        // After an earlier error the file is still closed, but the first error is the one
        // answered.
        const FRESULT closed = res == FR_OK ? f_close(&f) : FR_OK;
        if (res != FR_OK)
            (void)f_close(&f);
        answer = res != FR_OK ? Error(path, res) : closed != FR_OK ? Error(path, closed) : "ok\n";
    } else if (op == "mkdir") {
        res = f_mkdir(path.c_str());
        answer = res == FR_OK ? "ok\n" : Error(path, res);
    } else if (op == "rm") {
        res = f_unlink(path.c_str());
        answer = res == FR_OK ? "ok\n" : Error(path, res);
    } else {
        answer = "error: unknown disk command '" + op + "'\n";
    }
    (void)f_mount(nullptr, "/", 0);
    f_setmedia(nullptr);
    return answer;
}

std::string ZotSimDiskHost::Bench(const std::string& bytesText) {
    // Reads the first BYTES of the volume in 4 KiB blocks, then writes the
    // same bytes back (the volume is left as it was).
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(bytesText.c_str(), &end, 10);
    // "8192" passes. "4096x" is refused because the parse stops early, and an empty string parses
    // as 0 and is refused. Sizes beyond the volume are refused as well.
    if (*end != '\0' || bytes == 0 || bytes % 4096 != 0 || bytes > uint64_t(VolumeSectors()) * 512)
        return "error: disk bench takes a multiple of 4096 bytes within the volume\n";
    std::vector<uint8_t> data(bytes);
    using Clock = std::chrono::steady_clock;
    // The request delta shows how the 4 KiB transfers were split: each needs ceil(4096 /
    // kMaxTransfer) requests, counted once for reading and once for writing.
    const uint64_t before = Requests();
    auto t0 = Clock::now();
    for (uint64_t at = 0; at < bytes; at += 4096)
        if (!Transfer(false, at, data.data() + at, 4096))
            return "error: a read failed\n";
    auto t1 = Clock::now();
    for (uint64_t at = 0; at < bytes; at += 4096)
        if (!Transfer(true, at, data.data() + at, 4096))
            return "error: a write failed\n";
    auto t2 = Clock::now();
    auto us = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    return "read " + std::to_string(bytes) + " bytes in " + std::to_string(us(t1 - t0)) + " us, wrote in " +
           std::to_string(us(t2 - t1)) + " us, " + std::to_string(Requests() - before) + " requests\n";
}
