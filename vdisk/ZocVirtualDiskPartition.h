#pragma once
// Locating the FAT partition inside a disk image (for the device side, which
// serves the partition alone to the target). The choice is the engine's own
// (ZotFatPartition), so both sides always see the same volume.
#include "vdisk/fatfs/ZotFatPartition.h"

#include <cstdint>
#include <istream>

namespace ZocVirtualDisk {

class Partition {
public:
    // Reads the partition table of the image and the chosen partition's boot
    // sector. Fails with a "Virtual Disk Info" box on a bad signature or when
    // no FAT partition is listed; also when the volume lies beyond what the
    // device side addresses (32-bit byte offsets and sizes).
    static bool GetFatPartitionInfo(const ZotFatPartition::ReadSector& read, uint32_t& offset,
                                    uint32_t& bytesPerSector, uint32_t& sectorCount);
    static bool GetFatPartitionInfo(std::istream& image, uint32_t& offset, uint32_t& bytesPerSector,
                                    uint32_t& sectorCount);
};

} // namespace ZocVirtualDisk
