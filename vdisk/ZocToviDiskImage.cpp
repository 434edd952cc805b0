/*
 * Serves the device's block reads and writes from the disk image through one file descriptor
 * guarded by one mutex. Open locates the FAT partition and records its offset, sector geometry and
 * volume size. Every request then goes through Serve, which takes the mutex and lets ServeLocked
 * check the body before a positioned read or write at the partition offset plus the request
 * offset. OnDiskRead10 and OnDiskWrite10 both pass the result, and for reads the bytes, to Reply,
 * which answers with the request's own type and sequence number.
 */
#include "vdisk/ZocToviDiskImage.h"

#include "app/ZocLog.h"
#include "device/protocol/ZocToviMsg.h"
#include "vdisk/ZocVirtualDiskPartition.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Any type other than DiskRead10 is named a write, matching how ServeLocked picks its branch.
const char* RequestName(uint16_t type) {
    return type == ZoMsg::ToU16(ZoMsg::Type::DiskRead10) ? "DiskRead10" : "DiskWrite10";
}

// Reads `length` bytes at `at`; bytes past the end of the file stay zero.
bool ReadAt(int fd, uint8_t* out, uint32_t length, uint64_t at) {
    // pread may return fewer bytes than asked, so the loop resumes at done; it also retries after
    // EINTR.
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

// Unlike ReadAt, a zero-byte write counts as a failure, since the loop would otherwise never end.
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

bool ZocToviDiskImage::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_mutex);
    // A second Open while an image is open keeps the first image, even when the path differs.
    if (s_fd >= 0)
        return true;
    // O_NOFOLLOW: a link planted under the image's name is not followed.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ZocLog::System().Info("Not be able to open virtual disk file, code %d", errno);
        return false;
    }
    uint32_t offset = 0, bytesPerSector = 0, sectorCount = 0;
    // Sector reader for the partition look-up: fixed 512-byte sectors at sector*512, true only on
    // a full read.
    auto read = [fd](uint32_t sector, uint8_t* out) {
        ssize_t n = pread(fd, out, 512, off_t(uint64_t(sector) * 512));
        return n == 512;
    };
    if (!ZocVirtualDisk::Partition::GetFatPartitionInfo(read, offset, bytesPerSector, sectorCount)) {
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

void ZocToviDiskImage::Close() {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_fd < 0)
        return;
    // s_fd is reset even when close fails, so afterwards the image always counts as closed.
    if (close(s_fd) != 0)
        ZocLog::Application().Error("Closing the virtual disk image failed, error %d", errno);
    s_fd = -1;
    s_open.store(false);
}

void ZocToviDiskImage::Geometry(uint32_t& bytesPerSector, uint32_t& sectorCount) {
    std::lock_guard<std::mutex> lock(s_mutex);
    bytesPerSector = s_bytesPerSector;
    sectorCount = s_sectorCount;
}

uint32_t ZocToviDiskImage::VolumeSize() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_volumeSize;
}

int32_t ZocToviDiskImage::Serve(const ZoMsg::Head& head, const std::vector<uint8_t>& body,
                                std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(s_mutex);
    return ServeLocked(head, body, data);
}

int32_t ZocToviDiskImage::ServeLocked(const ZoMsg::Head& head, const std::vector<uint8_t>& body,
                                      std::vector<uint8_t>& data) {
    // Cleared first so that every failure path returns with no data, and Reply then sends the
    // result alone.
    data.clear();
    if (s_fd < 0)
        return kNotMounted;
    const bool read = head.type == ZoMsg::ToU16(ZoMsg::Type::DiskRead10);
    const char* name = RequestName(head.type);
    // head.size must equal the bytes received and cover the DiskAccess header before the offset
    // and length at bytes 0 and 4 are loaded.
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
    // The sum is taken in 64 bits: offset 4294967040 plus length 512 gives 4294967552, which
    // exceeds any 32-bit volume size instead of wrapping to 256.
    if (uint64_t(offset) + length > s_volumeSize) {
        ZocLog::Application().Fatal("Requested data is out of the range of the virtual disk");
        return kOutOfRange;
    }
    const uint64_t at = uint64_t(s_partitionOffset) + offset;
    if (read) {
        // Pre-zeroed so that any part of a read past the end of the file comes back as zeros.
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
    // The byte count doubles as the success result; the failures are the negative k constants.
    return int32_t(length);
}

void ZocToviDiskImage::Reply(const ZoMsg::Head& head, int32_t result, const std::vector<uint8_t>& data) {
    // Reusing the request's sequence number and type lets the device pair the reply with its
    // request.
    uint16_t seq = head.seq;
    const ZoMsg::Type type = ZoMsg::Type(head.type);
    // Errors, writes and zero-length reads are answered with the result only. A read with data
    // sends the result and the bytes in one body.
    if (data.empty())
        (void)ZocToviMsg::PushPacket(type, &seq, result);
    else
        (void)ZocToviMsg::PushPacketWithBuffer(type, &seq, result, data.size(), data.data());
}

void ZocToviDiskImage::OnDiskRead10(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> data;
    // Reads and writes share one path; Serve decides by head.type, not by which handler was
    // called.
    int32_t result = Serve(head, body, data);
    Reply(head, result, data);
}

void ZocToviDiskImage::OnDiskWrite10(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> data;
    int32_t result = Serve(head, body, data);
    Reply(head, result, data);
}
