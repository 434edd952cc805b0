#pragma once
// What every block device under the application's FAT engine has: its lock,
// status, geometry, the engine's volume object and the table that hands the
// device to the engine.
#include "vdisk/fatfs/ZotFatFs.h"

#include <cstdint>
#include <mutex>

namespace ZocFatFsDiskIo {

inline constexpr const char* VolumePath = "/";
inline constexpr const char* VolumeLabel = "ZOT-VDISK";

} // namespace ZocFatFsDiskIo

class ZocFatFsDiskIoBase {
public:
    virtual ~ZocFatFsDiskIoBase() = default;
    virtual bool IsReady() const = 0;
    // Detaches the engine's volume ("/") and clears the volume object.
    virtual void Close();
    // Makes the writes so far durable; false when they did not all arrive.
    virtual bool Sync() { return true; }
    virtual bool ReadRaw(uint32_t offset, uint32_t length, uint8_t* buffer) = 0;
    virtual bool WriteRaw(uint32_t offset, uint32_t length, const uint8_t* buffer) = 0;

    std::timed_mutex mMutex;
    uint8_t mStatus = STA_NOINIT; // STA_ bits
    uint16_t mSectorSize = 512;
    uint32_t mSectorCount = 0;
    FATFS mFatFs;    // the engine's volume object
    FatMedia mMedia; // this device as the engine's block device (ZocFatFsDiskIo::Attach)
};
