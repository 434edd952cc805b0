#include "vdisk/ZocVirtualDiskTovi.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocUtils.h"
#include "device/protocol/ZocToviMsg.h"
#include "vdisk/ZocVirtualDiskHost.h"
#include "vdisk/ZocVirtualDiskPartition.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace ZocVirtualDisk {

namespace {

constexpr uint32_t kNewImageMiB = 33;
constexpr int kControlBaseMs = 10;
constexpr int kPollCount = 30;

void WarnToast(const char* text) {
    ZocNotice::Toast(ZocNotice::Kind::Warning, 3000, text);
}

const char* RequestName(uint16_t type) {
    return type == ZoMsg::ToU16(ZoMsg::Type::DiskRead10) ? "DiskRead10" : "DiskWrite10";
}

// Reads `length` bytes at `at`; bytes past the end of the file stay zero.
bool ReadAt(int fd, uint8_t* out, uint32_t length, uint64_t at) {
    for (uint32_t done = 0; done < length;) {
        ssize_t n = pread(fd, out + done, length - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // end of the file: the rest reads as zeros
        done += uint32_t(n);
    }
    return true;
}

bool WriteAt(int fd, const uint8_t* data, uint32_t length, uint64_t at) {
    for (uint32_t done = 0; done < length;) {
        ssize_t n = pwrite(fd, data + done, length - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += uint32_t(n);
    }
    return true;
}

} // namespace

void Initialize(const std::string& prefPath) {
    Host::DiskImage::s_filePath = ZocUtils::String::CombinePath(prefPath, "vdisk.img");
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::MscDiskControl, Tovi::DiskControl::OnResponse);
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::DiskRead10, Tovi::DiskImage::OnDiskRead10);
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::DiskWrite10, Tovi::DiskImage::OnDiskWrite10);
}

void Finalize() {}

namespace Tovi {

// ---- Image -------------------------------------------------------------------------

bool DiskImage::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_fd >= 0)
        return true;
    // O_NOFOLLOW: a link planted under the image's name is not followed.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ZocLog::System().Info("Not be able to open virtual disk file, code %d", errno);
        return false;
    }
    uint32_t offset = 0, bytesPerSector = 0, sectorCount = 0;
    auto read = [fd](uint32_t sector, uint8_t* out) {
        ssize_t n = pread(fd, out, 512, off_t(uint64_t(sector) * 512));
        return n == 512;
    };
    if (!Partition::GetFatPartitionInfo(read, offset, bytesPerSector, sectorCount)) {
        ZocLog::System().Error("Bad format of the virtual disk file");
        close(fd);
        return false;
    }
    s_fd = fd;
    s_partitionOffset = offset;
    s_bytesPerSector = bytesPerSector;
    s_sectorCount = sectorCount;
    s_volumeSize = bytesPerSector * sectorCount; // checked to fit in 32 bits by the partition look-up
    s_open.store(true);
    return true;
}

void DiskImage::Close() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_fd < 0)
        return;
    if (close(s_fd) != 0)
        ZocLog::Application().Error("Closing the virtual disk image failed, error %d", errno);
    s_fd = -1;
    s_open.store(false);
}

uint32_t DiskImage::VolumeSize() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_volumeSize;
}

int32_t DiskImage::Serve(const ZoMsg::Head& head, const std::vector<uint8_t>& body,
                         std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(s_mutex);
    return ServeLocked(head, body, data);
}

int32_t DiskImage::ServeLocked(const ZoMsg::Head& head, const std::vector<uint8_t>& body,
                               std::vector<uint8_t>& data) {
    data.clear();
    if (s_fd < 0)
        return kNotMounted;
    const bool read = head.type == ZoMsg::ToU16(ZoMsg::Type::DiskRead10);
    const char* name = RequestName(head.type);
    if (head.size < sizeof(ZoMsg::Body::DiskAccess) || head.size != body.size()) {
        ZocLog::Application().Warn("Msg/%s: Invalid size, head.size %hu, dataSize %zu, requested size %zu",
                                   name, head.size, body.size(), sizeof(ZoMsg::Body::DiskAccess));
        return kMalformed;
    }
    const uint32_t offset = ZotLittleEndian::Load32(body.data());
    const uint32_t length = ZotLittleEndian::Load32(body.data() + 4);
    // A write carries exactly its data; a read reply must fit one message body.
    if (read ? length > kMaxReadLength : body.size() - sizeof(ZoMsg::Body::DiskAccess) != length) {
        ZocLog::Application().Warn("Msg/%s: Invalid length %u with %zu bytes received", name, length,
                                   body.size());
        return kMalformed;
    }
    if (uint64_t(offset) + length > s_volumeSize) {
        ZocLog::Application().Fatal("Requested data is out of the range of the virtual disk");
        return kOutOfRange;
    }
    const uint64_t at = uint64_t(s_partitionOffset) + offset;
    if (read) {
        data.assign(length, 0);
        if (!ReadAt(s_fd, data.data(), length, at)) {
            ZocLog::Application().Error("MscDisk: reading %u bytes at %llu failed, error %d", length,
                                        static_cast<unsigned long long>(at), errno);
            data.clear();
            return kIoError;
        }
        return int32_t(length);
    }
    // pwrite hands the data to the operating system before the reply is sent:
    // a crash of the application after the acknowledgement loses nothing.
    if (!WriteAt(s_fd, body.data() + sizeof(ZoMsg::Body::DiskAccess), length, at)) {
        ZocLog::Application().Error("MscDisk: writing %u bytes at %llu failed, error %d", length,
                                    static_cast<unsigned long long>(at), errno);
        return kIoError;
    }
    ZocLog::Application().Trace("MscDisk: wrote %lu bytes at %lu", static_cast<unsigned long>(length),
                                static_cast<unsigned long>(at));
    return int32_t(length);
}

void DiskImage::Reply(const ZoMsg::Head& head, int32_t result, const std::vector<uint8_t>& data) {
    uint16_t seq = head.seq;
    const ZoMsg::Type type = ZoMsg::Type(head.type);
    if (data.empty())
        (void)ZocToviMsg::PushPacket(type, &seq, result);
    else
        (void)ZocToviMsg::PushPacketWithBuffer(type, &seq, result, data.size(), data.data());
}

void DiskImage::OnDiskRead10(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> data;
    int32_t result = Serve(head, body, data);
    Reply(head, result, data);
}

void DiskImage::OnDiskWrite10(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> data;
    int32_t result = Serve(head, body, data);
    Reply(head, result, data);
}

// ---- Control exchange ------------------------------------------------------------------

bool DiskControl::WaitResponse(const char* name, int baseMs, bool verbose) {
    const int t = ZocUtils::GetDesiredCommWaitTimeout(baseMs);
    const int first = 4 * t / 5 + 1;
    const int step = t / 10 + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(first));
    for (int i = 1; i <= kPollCount; ++i) {
        if (s_response.received.load()) {
            if (verbose)
                ZocLog::System().Debug("%s: Got response, poll count %d, timespan %d ms", name, i,
                                       first + i * step);
            return true;
        }
        if (!ZocGlobals::toviConnected) {
            ZocLog::System().Info("%s: disconnected, abort", name);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
    ZocLog::System().Warn("%s: Timed out, %d ms", name, first + kPollCount * step);
    return false;
}

void DiskControl::OnResponse(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    {
        std::lock_guard<std::mutex> seqLock(s_seqMutex);
        if (head.seq == 0 || head.seq != s_response.seq.load())
            return;
    }
    uint8_t result = 0;
    if (head.size != 0 && head.size == body.size()) {
        result = body[0];
    } else {
        ZocLog::Application().Warn("Msg/%s: Invalid size, head.size %hu, dataSize %zu, requested size %zu",
                                   "DiskControlResponse", head.size, body.size(), size_t(1));
    }
    s_response.result.store(result);
    s_response.received.store(true);
}

bool DiskControl::Exchange(const char* name, bool insert) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_response.received.store(false);
    s_response.result.store(0);
    s_response.seq.store(0);
    ZoMsg::Body::MscDisk::Command command;
    command.command =
        insert ? ZoMsg::Body::MscDisk::Command::kInserted : ZoMsg::Body::MscDisk::Command::kEjected;
    {
        // The response handler waits on this lock, so that a response that
        // arrives at once already finds the sequence number of its request.
        std::lock_guard<std::mutex> seqLock(s_seqMutex);
        uint16_t seq = 0;
        if (insert) {
            ZoMsg::Body::MscDisk::Info info;
            {
                std::lock_guard<std::mutex> imageLock(DiskImage::s_mutex);
                info.bytesPerSector = DiskImage::s_bytesPerSector;
                info.sectorCount = DiskImage::s_sectorCount;
            }
            (void)ZocToviMsg::PushPacket(ZoMsg::Type::MscDiskControl, &seq, command, info);
        } else {
            (void)ZocToviMsg::PushPacket(ZoMsg::Type::MscDiskControl, &seq, command);
        }
        s_response.seq.store(seq); // 0 when the push was refused: nothing will answer
    }
    bool answered = WaitResponse(name, kControlBaseMs, true);
    if (insert) {
        if (!answered) {
            WarnToast("Timed out while notifying virtual disk insertion");
            return false;
        }
        if (s_response.result.load() == 0) {
            WarnToast("Failed to notify virtual disk insertion");
            return false;
        }
        return true;
    }
    if (!answered) {
        ZocLog::Application().Warn("Timed out while notify virtual disk ejection");
        return false;
    }
    if (s_response.result.load() == 0) {
        ZocLog::Application().Error("Failed to notify virtual disk ejection");
        return false;
    }
    return true;
}

bool DiskControl::NotifyDiskInserted() {
    return Exchange("MscDiskInsert", true);
}

bool DiskControl::NotifyDiskEjected() {
    return Exchange("MscDiskEject", false);
}

// ---- Mount ------------------------------------------------------------------------------

bool IsMounted() {
    return DiskImage::IsOpen();
}

bool Mount() {
    const std::string& path = Host::DiskImage::s_filePath;
    if (!DiskImage::Open(path)) {
        // ForceOpen creates a fresh image only when none is usable, and moves
        // an existing one aside rather than formatting over it.
        if (!Host::DiskImage::ForceOpen(path, kNewImageMiB)) {
            WarnToast("Failed to create the disk image");
            return false;
        }
        Host::DiskImage::Close();
        if (!DiskImage::Open(path)) {
            WarnToast("Failed to open the disk image");
            return false;
        }
    }
    if (DiskControl::NotifyDiskInserted()) {
        ZocLog::Application().Info("Virtual disk was inserted to the device");
        return true;
    }
    WarnToast("Failed to notify tovi for disk insertion");
    DiskImage::Close();
    return false;
}

bool UnMount() {
    if (!ZocGlobals::toviConnected)
        return true;
    const bool wasOpen = DiskImage::IsOpen();
    const bool r = DiskControl::NotifyDiskEjected();
    if (!wasOpen)
        return r;
    DiskImage::Close();
    ZocLog::Application().Info("Virtual disk was ejected from the device %s", r ? "" : "not clearly");
    return r;
}

} // namespace Tovi
} // namespace ZocVirtualDisk
