/*
 * Finds where the FAT volume of a disk image starts. It reads sector 0 and takes it as the volume
 * when it is itself a FAT boot sector. Otherwise it walks the four partition entries and returns
 * the first whose start sector reads as a FAT boot sector.
 */
#include "vdisk/fatfs/ZotFatPartition.h"

#include "vdisk/fatfs/ZotFatLayout.h"
#include "vdisk/fatfs/ZotLittleEndian.h"

#include <cstring>

namespace {
namespace LE = ZotLittleEndian;
namespace Boot = ZotFatLayout::Boot;
namespace Mbr = ZotFatLayout::Mbr;
using ZotFatLayout::kSectorSize;
using ZotFatLayout::kSignature;
using ZotFatLayout::kSignatureValue;

// A zero 16-bit count defers to the 32-bit field; for example, 0 and 0x00100000 give 1,048,576
// sectors.
uint32_t TotalSectors(const uint8_t* b) {
    uint16_t small = LE::Load16(b + Boot::kTotalSectors16);
    return small ? small : LE::Load32(b + Boot::kTotalSectors32);
}
} // namespace

bool ZotFatPartition::IsFatBootSector(const uint8_t* b) {
    if (LE::Load16(b + kSignature) != kSignatureValue)
        return false;
    uint8_t csize = b[Boot::kSectorsPerCluster];
    uint8_t fats = b[Boot::kFatCount];
    // The cluster-size test passes only for a power of two (8 & 7 = 0, but 6 & 5 = 4); zero would
    // pass it too, hence csize != 0.
    return (b[Boot::kJump] == 0xEB || b[Boot::kJump] == 0xE9 || b[Boot::kJump] == 0xE8) &&
           LE::Load16(b + Boot::kBytesPerSector) == kSectorSize && csize != 0 && (csize & (csize - 1)) == 0 &&
           LE::Load16(b + Boot::kReservedSectors) != 0 && (fats == 1 || fats == 2);
}

ZotFatPartition::Result ZotFatPartition::Locate(const ReadSector& read) {
    Result r;
    uint8_t mbr[kSectorSize];
    if (!read(0, mbr)) {
        r.status = Status::DiskError;
        return r;
    }
    r.signature = LE::Load16(mbr + kSignature);
    if (r.signature != kSignatureValue) {
        r.status = Status::NoSignature;
        return r;
    }
    // Tested before the table because a volume without a partition table also ends in 0xAA55.
    if (IsFatBootSector(mbr)) {
        r.status = Status::Found;
        r.startSector = 0;
        r.sectorCount = TotalSectors(mbr);
        return r;
    }
    bool firstUsed = true;
    r.status = Status::NoFatPartition;
    for (uint32_t i = 0; i < Mbr::kEntryCount; ++i) {
        const uint8_t* pe = mbr + Mbr::kPartitionTable + Mbr::kEntrySize * i;
        uint32_t lba = LE::Load32(pe + Mbr::kStartLba);
        if (pe[Mbr::kType] == 0 || lba == 0)
            continue;
        uint8_t boot[kSectorSize];
        bool readable = read(lba, boot);
        if (readable && IsFatBootSector(boot)) {
            r.status = Status::Found;
            r.startSector = lba;
            r.sectorCount = TotalSectors(boot);
            // Resets a signature that an earlier entry may have stored under BadBootSignature.
            r.signature = kSignatureValue;
            return r;
        }
        if (firstUsed && readable && LE::Load16(boot + kSignature) != kSignatureValue) {
            r.status = Status::BadBootSignature;
            r.signature = LE::Load16(boot + kSignature);
        }
        // Cleared after any used entry, readable or not, so only the first can report
        // BadBootSignature.
        firstUsed = false;
    }
    return r;
}
