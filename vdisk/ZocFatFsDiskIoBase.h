#pragma once
// What every block device under the application's FAT engine has: its lock,
// status, geometry and the engine's volume object; and the engine's result
// and status codes.
#include "vdisk/fatfs/ZotFatFs.h"

#include <cstdint>
#include <mutex>

namespace ZocFatFsDiskIo {

inline constexpr const char* VolumePath = "/";
inline constexpr const char* VolumeLabel = "ZOT-VDISK";

// Disk result codes (the engine's convention).
enum : uint8_t {
    kResOk = 0,
    kResError = 1,
    kResWriteProtected = 2,
    kResNotReady = 3,
    kResInvalidParameter = 4
};
// Status bits.
enum : uint8_t { kStatusNotInitialised = 0x01, kStatusWriteProtected = 0x04 };

} // namespace ZocFatFsDiskIo

class ZocFatFsDiskIoBase {
public:
    virtual ~ZocFatFsDiskIoBase() = default;
    virtual bool IsReady() const = 0;
    // Detaches the engine's volume ("/") and clears the volume object.
    virtual void Close();
    // Control codes 0 (sync) .. 3 (erase-block size); returns a disk result code.
    virtual uint8_t IoControl(uint8_t code, void* buffer);
    virtual bool ReadRaw(uint32_t offset, uint32_t length, uint8_t* buffer) = 0;
    virtual bool WriteRaw(uint32_t offset, uint32_t length, const uint8_t* buffer) = 0;

    std::timed_mutex mMutex;
    uint8_t mStatus = ZocFatFsDiskIo::kStatusNotInitialised;
    uint16_t mSectorSize = 512;
    uint32_t mSectorCount = 0;
    FATFS mFatFs; // the engine's volume object
};
