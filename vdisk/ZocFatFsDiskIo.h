#pragma once
// The block device the FAT engine works on inside the application: the one
// host-side disk image file, serialised by its timed mutex, and the engine's
// disk interface (disk_status ... get_fattime) over such a device.
#include "vdisk/ZocFatFsFileDiskIo.h"
#include "vdisk/fatfs/ZotFatFs.h"

#include <cstdint>

namespace ZocFatFsDiskIo {

// The one block device, created at start-up.
extern ZocFatFsFileDiskIo s_instance;

// The disk interface called by the FAT engine; `device` is the
// ZocFatFsDiskIoBase it works on.
uint8_t disk_status(void* device);
DRESULT disk_read(void* device, uint8_t* buffer, uint32_t sector, uint32_t count);
DRESULT disk_write(void* device, const uint8_t* data, uint32_t sector, uint32_t count);
DRESULT disk_sync(void* device);
// The current UTC time packed as a FAT time stamp.
uint32_t get_fattime();
// Packs a broken-down UTC time (for get_fattime and tests).
uint32_t PackFatTime(int year, int month, int day, int hour, int minute, int second);

// Fills the device's table (its size as it is now) and makes it the engine's
// block device.
void Attach(ZocFatFsDiskIoBase& device);

} // namespace ZocFatFsDiskIo
