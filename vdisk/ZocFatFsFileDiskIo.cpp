/*
 * Backs the FAT engine's block device with one host file opened through a std::fstream. Open sets
 * the geometry and attaches the device to the engine, and VerifyVolumeLabel then checks the
 * volume's label. ReadRaw and WriteRaw move bytes at the byte offsets the disk interface computed.
 */
#include "vdisk/ZocFatFsFileDiskIo.h"

#include "app/ZocLog.h"
#include "vdisk/ZocFatFsDiskIo.h"

#include <cerrno>
#include <cstring>

using namespace ZocFatFsDiskIo;

bool ZocFatFsFileDiskIo::Open(const std::string& path, uint32_t sizeMiB) {
    if (mStream.is_open())
        mStream.close();
    // Clears error flags left from the previous stream so the new open starts clean; errno is
    // reset so the log reports the open's own error.
    mStream.clear();
    errno = 0;
    // Opening with both in and out does not create the file, so a missing image is logged as
    // information and not as an error.
    mStream.open(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!mStream.is_open()) {
        int err = errno;
        if (err == ENOENT)
            ZocLog::System().Info("Disk image was not found %s", path.c_str());
        else
            ZocLog::System().Error("Failed to open file %s, error %d", path.c_str(), err);
        return false;
    }
    // Sizes above 256 MiB are refused. For example, 64 MiB with 512-byte sectors gives 131072
    // sectors.
    if (sizeMiB > 256) {
        ZocLog::System().Error("The disk size request is too large (%u MB)", sizeMiB);
        mStream.close();
        return false;
    }
    mSectorCount = uint32_t(uint64_t(sizeMiB) * 1048576 / mSectorSize);
    // A status of 0 clears STA_NOINIT, so the disk interface accepts transfers from here on.
    mStatus = 0;
    Attach(*this);
    return true;
}

bool ZocFatFsFileDiskIo::VerifyVolumeLabel() {
    char label[64] = {};
    FRESULT res = f_getlabel(VolumePath, label, nullptr);
    if (res != FR_OK) {
        // On a failed or unexpected label the stream is closed, but the engine's volume stays
        // registered.
        CloseStream();
        ZocLog::System().Error("Failed to read disk label, error %d", int(res));
        return false;
    }
    if (std::strcmp(label, VolumeLabel) == 0)
        return true;
    CloseStream();
    ZocLog::System().Error("Unexpected label '%s', expected '%s'", label, VolumeLabel);
    return false;
}

void ZocFatFsFileDiskIo::CloseStream() {
    if (mStream.is_open())
        mStream.close();
}

void ZocFatFsFileDiskIo::Close() {
    CloseStream();
    ZocFatFsDiskIoBase::Close();
}

bool ZocFatFsFileDiskIo::Sync() {
    if (!mStream.is_open())
        return true;
    mStream.flush();
    if (mStream)
        return true;
    mStream.clear();
    return false;
}

bool ZocFatFsFileDiskIo::ReadRaw(uint32_t offset, uint32_t length, uint8_t* buffer) {
    // Flags are cleared before and after each transfer so that one failure does not make every
    // later transfer fail.
    mStream.clear();
    mStream.seekg(std::streamoff(offset));
    mStream.read(reinterpret_cast<char*>(buffer), std::streamsize(length));
    // A short read counts as a failure.
    bool ok = bool(mStream) && mStream.gcount() == std::streamsize(length);
    mStream.clear();
    return ok;
}

bool ZocFatFsFileDiskIo::WriteRaw(uint32_t offset, uint32_t length, const uint8_t* buffer) {
    mStream.clear();
    mStream.seekp(std::streamoff(offset));
    mStream.write(reinterpret_cast<const char*>(buffer), std::streamsize(length));
    bool ok = bool(mStream);
    mStream.clear();
    return ok;
}
