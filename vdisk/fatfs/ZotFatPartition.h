#pragma once
// Where the FAT volume of a disk image starts: the one rule that both the
// engine (mounting) and the device side (serving the volume to the target)
// follow, so they never pick different partitions of the same image.
//
// Sector 0 holding a FAT boot sector is a volume without a partition table.
// Otherwise sector 0 must carry the 0xAA55 signature and the volume is the
// first of the four partition entries (type nonzero, start nonzero) whose
// first sector reads and holds a FAT boot sector; an entry whose sector cannot
// be read or does not look like FAT is passed over.
#include <cstdint>
#include <functional>

class ZotFatPartition {
public:
    enum class Status {
        Found,
        DiskError,        // sector 0 could not be read
        NoSignature,      // sector 0 lacks the 0xAA55 signature
        NoFatPartition,   // no entry leads to a FAT boot sector
        BadBootSignature, // the first used entry's sector lacks the signature (and no other entry fits)
    };
    struct Result {
        Status status = Status::NoFatPartition;
        uint32_t startSector = 0; // first sector of the volume (its boot sector)
        uint32_t sectorCount = 0; // sectors of the volume, from its boot sector
        uint16_t signature = 0;   // the signature found, for NoSignature and BadBootSignature
    };
    // Reads one 512-byte sector; false when it cannot.
    using ReadSector = std::function<bool(uint32_t sector, uint8_t* out)>;

    static Result Locate(const ReadSector& read);
    // True when the 512 bytes look like a FAT boot sector the engine can mount
    // (jump instruction, 512-byte sectors, cluster size a power of two,
    // reserved sectors, one or two FATs, signature).
    static bool IsFatBootSector(const uint8_t* sector);
};
