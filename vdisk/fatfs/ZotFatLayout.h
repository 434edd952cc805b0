#pragma once
// Byte offsets of the FAT on-disk structures: the master boot record and its
// partition entries, the boot sector (BIOS parameter block, FAT12/16 and FAT32
// tails), the FSInfo sector, and 32-byte directory entries (short and long
// form). Used by the engine, the formatter and the partition look-up alike;
// read and write the fields with ZotLittleEndian.
#include <cstdint>

namespace ZotFatLayout {

constexpr uint32_t kSectorSize = 512;

// Every boot sector, MBR and FSInfo sector ends with 0x55 0xAA.
constexpr uint32_t kSignature = 510; // u16 0xAA55
constexpr uint16_t kSignatureValue = 0xAA55;

// ---- Master boot record -------------------------------------------------------
namespace Mbr {
constexpr uint32_t kPartitionTable = 446; // four 16-byte entries
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kEntryCount = 4;
// Offsets inside one partition entry.
constexpr uint32_t kBootFlag = 0;     // u8, 0x80 active
constexpr uint32_t kStartChs = 1;     // 3 bytes
constexpr uint32_t kType = 4;         // u8, 0 unused
constexpr uint32_t kEndChs = 5;       // 3 bytes
constexpr uint32_t kStartLba = 8;     // u32
constexpr uint32_t kSectorCount = 12; // u32
} // namespace Mbr

// ---- Boot sector ----------------------------------------------------------------
namespace Boot {
constexpr uint32_t kJump = 0;               // 3 bytes: EB xx 90 or E9 xx xx
constexpr uint32_t kOemName = 3;            // 8 bytes
constexpr uint32_t kBytesPerSector = 11;    // u16
constexpr uint32_t kSectorsPerCluster = 13; // u8, power of two
constexpr uint32_t kReservedSectors = 14;   // u16
constexpr uint32_t kFatCount = 16;          // u8
constexpr uint32_t kRootEntries = 17;       // u16, 0 on FAT32
constexpr uint32_t kTotalSectors16 = 19;    // u16, 0: see kTotalSectors32
constexpr uint32_t kMedia = 21;             // u8
constexpr uint32_t kFatSize16 = 22;         // u16, 0 on FAT32
constexpr uint32_t kSectorsPerTrack = 24;   // u16
constexpr uint32_t kHeads = 26;             // u16
constexpr uint32_t kHiddenSectors = 28;     // u32
constexpr uint32_t kTotalSectors32 = 32;    // u32
// FAT12/16 tail.
constexpr uint32_t kDriveNumber16 = 36;   // u8
constexpr uint32_t kBootSignature16 = 38; // u8 0x29
constexpr uint32_t kVolumeId16 = 39;      // u32
constexpr uint32_t kVolumeLabel16 = 43;   // 11 bytes
constexpr uint32_t kFsType16 = 54;        // 8 bytes
// FAT32 tail.
constexpr uint32_t kFatSize32 = 36;       // u32
constexpr uint32_t kRootCluster32 = 44;   // u32
constexpr uint32_t kFsInfo32 = 48;        // u16, sector of FSInfo
constexpr uint32_t kBackupBoot32 = 50;    // u16
constexpr uint32_t kDriveNumber32 = 64;   // u8
constexpr uint32_t kBootSignature32 = 66; // u8 0x29
constexpr uint32_t kVolumeId32 = 67;      // u32
constexpr uint32_t kVolumeLabel32 = 71;   // 11 bytes
constexpr uint32_t kFsType32 = 82;        // 8 bytes
constexpr uint8_t kExtendedSignature = 0x29;
} // namespace Boot

// ---- FSInfo sector (FAT32) ------------------------------------------------------
namespace FsInfo {
constexpr uint32_t kLeadSignature = 0;     // u32
constexpr uint32_t kStructSignature = 484; // u32
constexpr uint32_t kFreeCount = 488;       // u32, 0xFFFFFFFF unknown
constexpr uint32_t kNextFree = 492;        // u32, 0xFFFFFFFF unknown
constexpr uint32_t kTrailSignature = 508;  // u32
constexpr uint32_t kLeadValue = 0x41615252;
constexpr uint32_t kStructValue = 0x61417272;
constexpr uint32_t kTrailValue = 0xAA550000;
} // namespace FsInfo

// ---- Directory entries (32 bytes) ----------------------------------------------
namespace Dir {
constexpr uint32_t kEntrySize = 32;
constexpr uint32_t kName = 0; // 11 bytes, 8.3 padded with spaces; byte 0: 0 end, 0xE5 free
constexpr uint32_t kNameLength = 11;
constexpr uint32_t kAttr = 11;        // u8
constexpr uint32_t kNtCase = 12;      // u8, lower-case flags of base and extension
constexpr uint32_t kCreateTenth = 13; // u8
constexpr uint32_t kCreateTime = 14;  // u16
constexpr uint32_t kCreateDate = 16;  // u16
constexpr uint32_t kAccessDate = 18;  // u16
constexpr uint32_t kClusterHigh = 20; // u16, FAT32 only
constexpr uint32_t kWriteTime = 22;   // u16
constexpr uint32_t kWriteDate = 24;   // u16
constexpr uint32_t kClusterLow = 26;  // u16
constexpr uint32_t kFileSize = 28;    // u32
constexpr uint8_t kEndMark = 0x00;
constexpr uint8_t kFreeMark = 0xE5;
// Long-name entry.
constexpr uint32_t kLfnOrder = 0;       // u8, 0x40 on the last (first stored) entry
constexpr uint32_t kLfnChecksum = 13;   // u8, checksum of the short name
constexpr uint32_t kLfnClusterLow = 26; // u16, always 0
constexpr uint8_t kLfnLast = 0x40;
constexpr uint8_t kAttrLongName = 0x0F;
} // namespace Dir

} // namespace ZotFatLayout
