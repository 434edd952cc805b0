/*
 * Connects the FAT engine to a block device. Attach puts a table of the functions here into the
 * device and registers it, and the engine then calls disk_read, disk_write, disk_sync and
 * disk_status with the device passed as a void pointer. Reads and writes take the device's timed
 * mutex and pass one bounds check before they reach ReadRaw or WriteRaw.
 */
#include "vdisk/ZocFatFsDiskIo.h"

#include "app/ZocLog.h"

#include <chrono>
#include <ctime>

namespace ZocFatFsDiskIo {

ZocFatFsFileDiskIo s_instance;

// ---- The disk interface --------------------------------------------------------

namespace {

ZocFatFsDiskIoBase& Device(void* device) {
    return *static_cast<ZocFatFsDiskIoBase*>(device);
}

// Common checks of a transfer; on success `offset` and `length` are in bytes.
DRESULT CheckTransfer(const ZocFatFsDiskIoBase& dev, uint32_t sector, uint32_t count, uint64_t& offset,
                      uint64_t& length) {
    if (dev.mStatus & STA_NOINIT)
        return RES_NOTRDY;
    // The sum is computed in 64 bits so sector + count cannot wrap. Byte ranges past 4 GiB are
    // refused because ReadRaw and WriteRaw take 32-bit offsets. Example: sector 1000, count 8 and
    // 512-byte sectors give offset 512000 and length 4096.
    if (uint64_t(sector) + count > dev.mSectorCount)
        return RES_ERROR;
    offset = uint64_t(sector) * dev.mSectorSize;
    length = uint64_t(count) * dev.mSectorSize;
    if (offset + length > 0xFFFFFFFFull)
        return RES_ERROR;
    return RES_OK;
}

} // namespace

uint8_t disk_status(void* device) {
    return Device(device).mStatus;
}

DRESULT disk_read(void* device, uint8_t* buffer, uint32_t sector, uint32_t count) {
    ZocLog::System().Debug("   - disk_read(sector %u, count %u)", sector, count);
    ZocFatFsDiskIoBase& dev = Device(device);
    // Waits at most 3 seconds for the mutex; a device held longer than that is reported not ready
    // instead of blocking the engine.
    std::unique_lock<std::timed_mutex> lock(dev.mMutex, std::chrono::seconds(3));
    if (!lock.owns_lock())
        return RES_NOTRDY;
    uint64_t offset, length;
    DRESULT res = CheckTransfer(dev, sector, count, offset, length);
    if (res != RES_OK)
        return res;
    return dev.ReadRaw(uint32_t(offset), uint32_t(length), buffer) ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void* device, const uint8_t* data, uint32_t sector, uint32_t count) {
    ZocLog::System().Debug("   - disk_write(sector %u, count %u)", sector, count);
    ZocFatFsDiskIoBase& dev = Device(device);
    std::unique_lock<std::timed_mutex> lock(dev.mMutex, std::chrono::seconds(3));
    if (!lock.owns_lock())
        return RES_NOTRDY;
    // Write protection is checked only on an initialised device; an uninitialised one is turned
    // away by CheckTransfer as not ready.
    if (!(dev.mStatus & STA_NOINIT) && (dev.mStatus & STA_PROTECT))
        return RES_WRPRT;
    uint64_t offset, length;
    DRESULT res = CheckTransfer(dev, sector, count, offset, length);
    if (res != RES_OK)
        return res;
    return dev.WriteRaw(uint32_t(offset), uint32_t(length), data) ? RES_OK : RES_ERROR;
}

DRESULT disk_sync(void* device) {
    ZocLog::System().Debug("   - disk_sync");
    ZocFatFsDiskIoBase& dev = Device(device);
    if (!dev.Sync())
        return RES_ERROR; // the buffered writes did not reach the file
    // On an uninitialised device the sync still runs, but the result is not ready.
    return dev.mStatus & STA_NOINIT ? RES_NOTRDY : RES_OK;
}

uint32_t PackFatTime(int year, int month, int day, int hour, int minute, int second) {
    // Years before 1980, the FAT epoch, are clamped to 1980. The fields pack as year since 1980 in
    // bits 25-31, month 21-24, day 16-20, hour 11-15, minute 5-10 and halved seconds in 0-4; for
    // example, 45 seconds is stored as 22.
    if (year < 1980)
        year = 1980;
    return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 | uint32_t(hour) << 11 |
           uint32_t(minute) << 5 | uint32_t(second / 2);
}

uint32_t get_fattime() {
    time_t now = time(nullptr);
    tm utc{};
    // Uses UTC, so the stamps do not depend on the host's time zone.
    gmtime_r(&now, &utc);
    return PackFatTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void Attach(ZocFatFsDiskIoBase& device) {
    device.mMedia =
        FatMedia{&device, device.mSectorCount, disk_read, disk_write, disk_sync, disk_status, get_fattime};
    f_setmedia(&device.mMedia);
}

} // namespace ZocFatFsDiskIo
