/*
 * Detaches the engine's volume and resets the volume object to its default state.
 */
#include "vdisk/ZocFatFsDiskIoBase.h"

void ZocFatFsDiskIoBase::Close() {
    (void)f_mount(nullptr, ZocFatFsDiskIo::VolumePath, 0); // detaching cannot fail
    mFatFs = FATFS{};
}
