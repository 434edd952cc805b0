#pragma once
// The block device the FAT engine works on inside the application: the one
// host-side disk image file, serialised by its timed mutex, and the engine's
// disk interface (disk_initialize ... get_fattime) routed to it.
#include "vdisk/ZocFatFsFileDiskIo.h"
#include "vdisk/fatfs/ZotFatFs.h"

#include <cstdint>

namespace ZocFatFsDiskIo {

// The one block device, created at start-up.
extern ZocFatFsFileDiskIo s_instance;

// The disk interface called by the FAT engine (drive 0).
uint8_t disk_initialize(uint8_t drive);
uint8_t disk_status(uint8_t drive);
DRESULT disk_read(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
DRESULT disk_write(uint8_t drive, const uint8_t* data, uint32_t sector, uint32_t count);
DRESULT disk_ioctl(uint8_t drive, uint8_t code, void* buffer);
// The current UTC time packed as a FAT time stamp.
uint32_t get_fattime();
// Packs a broken-down UTC time (for get_fattime and tests).
uint32_t PackFatTime(int year, int month, int day, int hour, int minute, int second);

// The table above as the engine's media interface.
const FatMedia* Media();

} // namespace ZocFatFsDiskIo
