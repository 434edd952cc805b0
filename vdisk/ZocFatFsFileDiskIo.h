#pragma once
#include "vdisk/ZocFatFsDiskIoBase.h"

#include <cstdint>
#include <fstream>
#include <string>

// The host-side disk image file as the engine's block device.
class ZocFatFsFileDiskIo : public ZocFatFsDiskIoBase {
public:
    // Opens the image for reading and writing as a device of `sizeMiB` MiB.
    bool Open(const std::string& path, uint32_t sizeMiB);
    // True when the volume's label is exactly VolumeLabel; otherwise closes
    // the stream.
    bool VerifyVolumeLabel();

    bool IsReady() const override { return mStream.is_open(); }
    void Close() override;
    // Flushes the stream's buffer to the file.
    bool Sync() override;
    // Both report a failed stream (seek, short read, write) as false.
    bool ReadRaw(uint32_t offset, uint32_t length, uint8_t* buffer) override;
    bool WriteRaw(uint32_t offset, uint32_t length, const uint8_t* buffer) override;

    // Closes the stream alone (the engine's volume stays registered).
    void CloseStream();

private:
    std::fstream mStream;
};
