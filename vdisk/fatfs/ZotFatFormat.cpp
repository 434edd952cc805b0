/*
 * Formats a block device as FAT12, FAT16 or FAT32. Plan works out the layout from the device size
 * and MKFS_PARM without touching the device, trying cluster sizes and types until the cluster
 * count fits the type. Run then writes the reserved area and boot sector, on FAT32 the backup boot
 * and FSInfo sectors, then the FATs, the empty root folder and, unless FM_SFD is set, a one-entry
 * partition table in sector 0, last. The caller's work buffer of at least one sector is reused for
 * every write.
 */
#include "vdisk/fatfs/ZotFatFormat.h"

#include "vdisk/fatfs/ZotFatLayout.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <cstring>

namespace {

namespace Boot = ZotFatLayout::Boot;
namespace FsInfo = ZotFatLayout::FsInfo;
namespace Mbr = ZotFatLayout::Mbr;
using ZotFatLayout::kSectorSize;
constexpr uint32_t kBackupBoot = 6;   // backup boot sector (FAT32), followed by the backup FSInfo
constexpr uint32_t kMaxFat12 = 4084;  // most clusters of FAT12
constexpr uint32_t kMaxFat16 = 65524; // most clusters of FAT16
constexpr uint32_t kMaxFat32 = 0x0FFFFFF5;

// Default cluster size: doubled once for every threshold the volume size
// reaches. FAT12/16 thresholds are in units of 2 MiB, FAT32 ones in 64 MiB.
uint32_t DefaultClusterSize(uint32_t volSectors, bool fat32) {
    // For FAT16 with 65536 sectors, 16 units reach 1, 4 and 16, giving 8 sectors per cluster. For
    // FAT32 with 4194304 sectors, 32 units reach all six, giving 64.
    static const uint32_t small[] = {1, 4, 16, 64, 256, 512};
    static const uint32_t large[] = {1, 2, 4, 8, 16, 32};
    const uint32_t* table = fat32 ? large : small;
    uint32_t units = fat32 ? volSectors / 0x20000 : volSectors / 0x1000;
    uint32_t size = 1;
    for (int i = 0; i < 6 && table[i] <= units; ++i)
        size <<= 1;
    return size;
}

void Put16(uint8_t* p, uint32_t v) {
    ZotLittleEndian::Store16(p, uint16_t(v));
}
void Put32(uint8_t* p, uint32_t v) {
    ZotLittleEndian::Store32(p, v);
}

// CHS address of a sector for a 255-head, 63-sector geometry.
void PutChs(uint8_t* p, uint32_t lba) {
    // Addresses past cylinder 1023 are clamped to the largest triple. Sector 2048 gives cylinder
    // 0, head 32, sector 33, and the top two cylinder bits go into bits 6-7 of the sector byte.
    uint32_t cyl = lba / (255 * 63), head = (lba / 63) % 255, sec = lba % 63 + 1;
    if (cyl > 1023) {
        cyl = 1023;
        head = 254;
        sec = 63;
    }
    p[0] = uint8_t(head);
    p[1] = uint8_t(sec | ((cyl >> 2) & 0xC0));
    p[2] = uint8_t(cyl);
}

} // namespace

FRESULT ZotFatFormat::Plan(uint32_t deviceSectors, const MKFS_PARM& opt, Layout& out) {
    uint8_t fmt = opt.fmt & FM_ANY;
    // Some type bits must be set, and at most two FATs are allowed.
    if (fmt == 0 || (opt.n_fat > 2))
        return FR_INVALID_PARAMETER;
    uint32_t au = opt.au_size / kSectorSize;
    // A requested cluster size must be a power-of-two count of sectors, at most 128.
    if (opt.au_size && (opt.au_size % kSectorSize || au > 128 || (au & (au - 1))))
        return FR_INVALID_PARAMETER;
    uint32_t align = opt.align ? opt.align : 1;
    // An unusable alignment is ignored rather than rejected.
    if (align > 0x8000 || (align & (align - 1)))
        align = 1;
    out.fatCount = opt.n_fat ? opt.n_fat : 1;
    out.rootEntries = opt.n_root ? opt.n_root : 512;
    if (out.rootEntries > 0x8000 || out.rootEntries % 16)
        return FR_INVALID_PARAMETER;
    // FM_SFD puts the volume at sector 0 with no partition table; otherwise the volume starts at
    // kPartitionStart.
    out.volBase = (opt.fmt & FM_SFD) ? 0 : kPartitionStart;
    if (deviceSectors <= out.volBase + 128)
        return FR_MKFS_ABORTED;
    out.volSize = deviceSectors - out.volBase;

    // FAT32 only when asked for alone; otherwise FAT12/16, moving to FAT32
    // when FAT16 cannot hold the volume.
    uint8_t type = (fmt & FM_FAT) ? FS_FAT16 : FS_FAT32;
    uint32_t pau = au;
    for (int attempt = 0; attempt < 32; ++attempt) {
        // pau is this attempt's cluster size: the requested size, a halved or doubled retry, or 0
        // for the default.
        uint32_t cs = pau ? pau : DefaultClusterSize(out.volSize, type == FS_FAT32);
        uint32_t nclst = out.volSize / cs;
        uint32_t fatSize, reserved, rootSectors;
        if (type == FS_FAT32) {
            // Each cluster takes 4 bytes, plus 8 bytes for the two reserved entries, rounded up to
            // whole sectors.
            fatSize = uint32_t((uint64_t(nclst) * 4 + 8 + kSectorSize - 1) / kSectorSize);
            reserved = 32;
            rootSectors = 0;
        } else {
            // FAT16 uses 2 bytes per entry and FAT12 one and a half. For example, 1000 clusters
            // need (3000 + 1) / 2 + 3 = 1503 bytes.
            uint32_t bytes = nclst > kMaxFat12 ? nclst * 2 + 4 : (nclst * 3 + 1) / 2 + 3;
            fatSize = (bytes + kSectorSize - 1) / kSectorSize;
            reserved = 1;
            rootSectors = out.rootEntries * 32 / kSectorSize;
        }
        // Align the data area to the erase block.
        uint32_t data = out.volBase + reserved + fatSize * out.fatCount + rootSectors;
        // Rounds the data start up to align, which is a power of two. On FAT12/16 the pad is
        // spread over the FATs, with the remainder in reserved sectors: data at 37 with align 8
        // pads 3, so two FATs grow by 1 each and reserved grows by 1.
        uint32_t pad = ((data + align - 1) & ~(align - 1)) - data;
        if (type == FS_FAT32) {
            reserved += pad;
        } else {
            fatSize += pad / out.fatCount;
            reserved += pad % out.fatCount;
        }
        uint64_t system = uint64_t(reserved) + uint64_t(fatSize) * out.fatCount + rootSectors;
        // At least 16 clusters must remain after the system area.
        if (out.volSize < system + uint64_t(cs) * 16)
            return FR_MKFS_ABORTED;
        // The count is redone once the system area is known, and this count decides the type.
        nclst = uint32_t((out.volSize - system) / cs);

        bool retry = false;
        if (type == FS_FAT32) {
            // A requested cluster size is never changed; only a default one is halved.
            if (nclst <= kMaxFat16) {
                // Too few clusters for FAT32: smaller clusters if the size was ours to choose.
                if (!au && cs > 1) {
                    pau = cs / 2;
                    retry = true;
                } else {
                    return FR_MKFS_ABORTED;
                }
            } else if (nclst > kMaxFat32) {
                return FR_MKFS_ABORTED;
            }
        } else {
            if (nclst > kMaxFat16) {
                // When FAT16 overflows, FAT32 is used if allowed, restarting from the requested
                // size; otherwise default clusters grow up to 128 sectors.
                if (fmt & FM_FAT32) {
                    type = FS_FAT32;
                    pau = au;
                    retry = true;
                } else if (!au && cs < 128) {
                    pau = cs * 2;
                    retry = true;
                } else {
                    return FR_MKFS_ABORTED;
                }
            }
        }
        if (retry)
            continue;
        // The final type follows the recounted clusters, so a FAT16 plan may end as FAT12.
        out.type = type == FS_FAT32 ? FS_FAT32 : (nclst <= kMaxFat12 ? FS_FAT12 : FS_FAT16);
        if (out.type == FS_FAT12 && nclst > kMaxFat12)
            return FR_MKFS_ABORTED;
        out.clusterSize = cs;
        out.reserved = reserved;
        out.fatSize = fatSize;
        out.rootSectors = rootSectors;
        out.clusters = nclst;
        if (type == FS_FAT32)
            out.rootEntries = 0;
        return FR_OK;
    }
    return FR_MKFS_ABORTED;
}

uint8_t ZotFatFormat::PartitionType(const Layout& layout) {
    if (layout.type == FS_FAT32)
        return 0x0C;
    // The type byte depends on the FAT type and on whether the volume reaches 0x10000 sectors.
    if (layout.volSize >= 0x10000)
        return 0x06;
    return layout.type == FS_FAT16 ? 0x04 : 0x01;
}

FRESULT ZotFatFormat::Run(const FatMedia& media, const MKFS_PARM& opt, uint8_t* work, uint32_t len,
                          uint32_t time) {
    // The work buffer must hold a sector, and status is checked only when the media provides that
    // callback.
    if (!work || len < kSectorSize)
        return FR_NOT_ENOUGH_CORE;
    uint8_t st = media.status ? media.status(media.context) : 0;
    if (st & STA_NOINIT)
        return FR_NOT_READY;
    if (st & STA_PROTECT)
        return FR_WRITE_PROTECTED;
    Layout l;
    FRESULT res = Plan(media.sectors, opt, l);
    if (res != FR_OK)
        return res;

    const uint32_t workSectors = len / kSectorSize;
    // fill zeroes the whole buffer and writes in chunks of as many sectors as the buffer holds.
    auto fill = [&](uint32_t first, uint32_t count) -> bool {
        std::memset(work, 0, size_t(workSectors) * kSectorSize);
        while (count > 0) {
            uint32_t n = count < workSectors ? count : workSectors;
            if (media.write(media.context, work, first, n) != RES_OK)
                return false;
            first += n;
            count -= n;
        }
        return true;
    };
    // writeOne writes only the buffer's first sector.
    auto writeOne = [&](uint32_t sector) { return media.write(media.context, work, sector, 1) == RES_OK; };

    const bool fat32 = l.type == FS_FAT32;
    // The volume serial is the size plus the caller's time value.
    const uint32_t serial = l.volSize + time;

    // Boot sector.
    std::memset(work, 0, kSectorSize);
    uint8_t* b = work;
    b[Boot::kJump] = 0xEB;
    b[Boot::kJump + 1] = fat32 ? 0x58 : 0x3C;
    b[Boot::kJump + 2] = 0x90;
    std::memcpy(b + Boot::kOemName, "MSWIN4.1", 8);
    Put16(b + Boot::kBytesPerSector, kSectorSize);
    b[Boot::kSectorsPerCluster] = uint8_t(l.clusterSize);
    Put16(b + Boot::kReservedSectors, l.reserved);
    b[Boot::kFatCount] = uint8_t(l.fatCount);
    Put16(b + Boot::kRootEntries, fat32 ? 0 : l.rootEntries);
    // The 16-bit total is used only on FAT12/16 volumes below 0x10000 sectors; otherwise the
    // 32-bit field is used.
    if (l.volSize < 0x10000 && !fat32)
        Put16(b + Boot::kTotalSectors16, l.volSize);
    else
        Put32(b + Boot::kTotalSectors32, l.volSize);
    b[Boot::kMedia] = 0xF8;
    Put16(b + Boot::kSectorsPerTrack, 63);
    Put16(b + Boot::kHeads, 255);
    Put32(b + Boot::kHiddenSectors, l.volBase);
    if (fat32) {
        Put32(b + Boot::kFatSize32, l.fatSize);
        Put32(b + Boot::kRootCluster32, 2);          // root folder cluster
        Put16(b + Boot::kFsInfo32, 1);               // FSInfo sector
        Put16(b + Boot::kBackupBoot32, kBackupBoot); // backup boot sector
        b[Boot::kDriveNumber32] = 0x80;
        b[Boot::kBootSignature32] = Boot::kExtendedSignature;
        Put32(b + Boot::kVolumeId32, serial);
        std::memcpy(b + Boot::kVolumeLabel32, "NO NAME    ", 11);
        std::memcpy(b + Boot::kFsType32, "FAT32   ", 8);
    } else {
        Put16(b + Boot::kFatSize16, l.fatSize);
        b[Boot::kDriveNumber16] = 0x80;
        b[Boot::kBootSignature16] = Boot::kExtendedSignature;
        Put32(b + Boot::kVolumeId16, serial);
        std::memcpy(b + Boot::kVolumeLabel16, "NO NAME    ", 11);
        std::memcpy(b + Boot::kFsType16, l.type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
    }
    Put16(b + ZotFatLayout::kSignature, ZotFatLayout::kSignatureValue);

    // Reserved area first (zeros), then the boot sector over it.
    uint8_t boot[kSectorSize];
    // fill overwrites the buffer, so the boot sector is kept aside and copied back before it is
    // written.
    std::memcpy(boot, b, kSectorSize);
    if (!fill(l.volBase, l.reserved))
        return FR_DISK_ERR;
    std::memcpy(work, boot, kSectorSize);
    if (!writeOne(l.volBase))
        return FR_DISK_ERR;
    if (fat32) {
        if (!writeOne(l.volBase + kBackupBoot))
            return FR_DISK_ERR;
        std::memset(work, 0, kSectorSize);
        Put32(work + FsInfo::kLeadSignature, FsInfo::kLeadValue);
        Put32(work + FsInfo::kStructSignature, FsInfo::kStructValue);
        // Cluster 2 already belongs to the root folder, so one cluster fewer is free and the
        // search starts at 3.
        Put32(work + FsInfo::kFreeCount, l.clusters - 1);
        Put32(work + FsInfo::kNextFree, 3);
        Put32(work + FsInfo::kTrailSignature, FsInfo::kTrailValue);
        if (!writeOne(l.volBase + 1) || !writeOne(l.volBase + kBackupBoot + 1))
            return FR_DISK_ERR;
    }

    // FATs: zeros, then the two reserved entries (and the root's chain on FAT32).
    uint32_t fatBase = l.volBase + l.reserved;
    if (!fill(fatBase, l.fatSize * l.fatCount))
        return FR_DISK_ERR;
    std::memset(work, 0, kSectorSize);
    if (fat32) {
        // Entry 0 repeats the media byte 0xF8 written into the boot sector.
        Put32(work, 0x0FFFFFF8);
        Put32(work + 4, 0x0FFFFFFF);
        Put32(work + 8, 0x0FFFFFFF);
    } else if (l.type == FS_FAT16) {
        Put32(work, 0xFFFFFFF8);
    } else {
        Put32(work, 0x00FFFFF8);
    }
    // Each FAT copy gets the same first sector.
    for (uint32_t k = 0; k < l.fatCount; ++k) {
        if (!writeOne(fatBase + k * l.fatSize))
            return FR_DISK_ERR;
    }
    // Root folder: the fixed area, or cluster 2.
    uint32_t dataBase = fatBase + l.fatSize * l.fatCount;
    // On FAT32 the root is cluster 2, the first data cluster, starting at dataBase.
    if (!fill(dataBase, fat32 ? l.clusterSize : l.rootSectors))
        return FR_DISK_ERR;

    // The partition table is written only after the whole volume is in place.
    if (!(opt.fmt & FM_SFD)) {
        std::memset(work, 0, kSectorSize);
        uint8_t* pe = work + Mbr::kPartitionTable;
        pe[Mbr::kBootFlag] = 0x00;
        PutChs(pe + Mbr::kStartChs, l.volBase);
        pe[Mbr::kType] = PartitionType(l);
        PutChs(pe + Mbr::kEndChs, l.volBase + l.volSize - 1);
        Put32(pe + Mbr::kStartLba, l.volBase);
        Put32(pe + Mbr::kSectorCount, l.volSize);
        Put16(work + ZotFatLayout::kSignature, ZotFatLayout::kSignatureValue);
        if (!writeOne(0))
            return FR_DISK_ERR;
    }
    // The sync callback is optional.
    if (media.sync && media.sync(media.context) != RES_OK)
        return FR_DISK_ERR;
    return FR_OK;
}
