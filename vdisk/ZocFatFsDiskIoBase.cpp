#include "vdisk/ZocFatFsDiskIoBase.h"

#include <cstring>

using namespace ZocFatFsDiskIo;

void ZocFatFsDiskIoBase::Close() {
    (void)f_mount(nullptr, VolumePath, 0); // detaching cannot fail
    mFatFs = FATFS{};
}

uint8_t ZocFatFsDiskIoBase::IoControl(uint8_t code, void* buffer) {
    if (code > GET_BLOCK_SIZE)
        return kResInvalidParameter;
    if (mStatus & kStatusNotInitialised)
        return kResNotReady;
    switch (code) {
    case GET_SECTOR_COUNT:
        std::memcpy(buffer, &mSectorCount, sizeof mSectorCount);
        break;
    case GET_SECTOR_SIZE:
        std::memcpy(buffer, &mSectorSize, sizeof mSectorSize);
        break;
    case GET_BLOCK_SIZE: {
        uint32_t one = 1;
        std::memcpy(buffer, &one, sizeof one);
        break;
    }
    default:
        break;
    }
    return kResOk;
}
