/*
 * Finds the FAT volume inside a disk image and reports where it lies in bytes and sectors. The
 * sector-reader overload does the work through ZotFatPartition::Locate and turns each failure
 * status into a "Virtual Disk Info" dialog. The stream overload only wraps an std::istream as such
 * a reader.
 */
#include "vdisk/ZocVirtualDiskPartition.h"
#include "app/ZocNotice.h"

#include "vdisk/fatfs/ZotFatLayout.h"

#include <string>

namespace ZocVirtualDisk {

namespace {
constexpr const char* kTitle = "Virtual Disk Info";
} // namespace

bool Partition::GetFatPartitionInfo(const ZotFatPartition::ReadSector& read, uint32_t& offset,
                                    uint32_t& bytesPerSector, uint32_t& sectorCount) {
    ZotFatPartition::Result r = ZotFatPartition::Locate(read);
    switch (r.status) {
    case ZotFatPartition::Status::Found:
        break;
    case ZotFatPartition::Status::DiskError:
    case ZotFatPartition::Status::NoSignature:
        ZocNotice::Dialog(kTitle, "Invalid MBR signature: " + std::to_string(r.signature));
        return false;
    case ZotFatPartition::Status::BadBootSignature:
        ZocNotice::Dialog(kTitle, "Invalid boot sector signature: " + std::to_string(r.signature));
        return false;
    case ZotFatPartition::Status::NoFatPartition:
        ZocNotice::Dialog(kTitle, "No FAT partition found");
        return false;
    }
    // Request offsets and the volume size travel as 32-bit byte counts.
    const uint64_t start = uint64_t(r.startSector) * ZotFatLayout::kSectorSize;
    const uint64_t size = uint64_t(r.sectorCount) * ZotFatLayout::kSectorSize;
    // A start at or beyond 0x80000000 bytes, or a size above 32 bits, fails without a dialog. For
    // example, with 512-byte sectors a partition at sector 2048 gives offset 1048576.
    if (start >= 0x80000000ull || size > 0xFFFFFFFFull)
        return false;
    offset = uint32_t(start);
    bytesPerSector = ZotFatLayout::kSectorSize;
    sectorCount = r.sectorCount;
    return true;
}

bool Partition::GetFatPartitionInfo(std::istream& image, uint32_t& offset, uint32_t& bytesPerSector,
                                    uint32_t& sectorCount) {
    auto read = [&image](uint32_t sector, uint8_t* out) {
        // clear() resets the eof or fail flags left by an earlier short read; otherwise seekg and
        // read would do nothing for every later sector.
        image.clear();
        image.seekg(std::streamoff(sector) * std::streamoff(ZotFatLayout::kSectorSize));
        image.read(reinterpret_cast<char*>(out), ZotFatLayout::kSectorSize);
        return image.gcount() == std::streamsize(ZotFatLayout::kSectorSize);
    };
    return GetFatPartitionInfo(read, offset, bytesPerSector, sectorCount);
}

} // namespace ZocVirtualDisk
