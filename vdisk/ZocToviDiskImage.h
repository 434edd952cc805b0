#pragma once
// The device side of the virtual disk: the image served to the target
// through the Tovi (block reads and writes arrive as DiskRead10/DiskWrite10
// requests).
//
// The target sees the FAT volume alone: request offsets are relative to the
// partition's first byte and bounded by the volume size.
//
// Security: every request body comes from the device (and, behind it, from
// the target computer) and is untrusted. Sizes are checked against the bytes
// received, offset + length is checked against the volume without wrapping,
// a read reply never exceeds one message body, and the image is accessed by
// positioned reads and writes only (fuzzed by tests/fuzz/disk_requests).
#include "device/protocol/ZoMsg.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ZocToviDiskImage {
public:
    // Results of read and write replies besides the byte count.
    static constexpr int32_t kNotMounted = -10; // no image open on the device side
    static constexpr int32_t kMalformed =
        -20; // size fields disagree with the bytes received, or too long a read
    static constexpr int32_t kOutOfRange = -30; // offset + length beyond the volume
    static constexpr int32_t kIoError = -40;    // the image could not be read or written
    // The longest read one reply carries (i32 result + data in one body).
    static constexpr uint32_t kMaxReadLength = uint32_t(ZoMsg::kMaxBodySize) - 4;

    // Opens the image and locates its FAT partition.
    static bool Open(const std::string& path);
    static void Close();
    static bool IsOpen() { return s_open.load(); }
    static uint32_t VolumeSize();

    static void OnDiskRead10(const ZoMsg::Head& head, const std::vector<uint8_t>& body);
    static void OnDiskWrite10(const ZoMsg::Head& head, const std::vector<uint8_t>& body);
    // What a request is answered (the result; for a read also the data),
    // without sending it. Serves under the image's mutex.
    static int32_t Serve(const ZoMsg::Head& head, const std::vector<uint8_t>& body,
                         std::vector<uint8_t>& data);
    // The sector size and count of the image last opened.
    static void Geometry(uint32_t& bytesPerSector, uint32_t& sectorCount);

private:
    static int32_t ServeLocked(const ZoMsg::Head& head, const std::vector<uint8_t>& body,
                               std::vector<uint8_t>& data);
    static void Reply(const ZoMsg::Head& head, int32_t result, const std::vector<uint8_t>& data);

    // One mutex over opening, closing and every request, so that a late
    // request never meets a closing image.
    static inline std::mutex s_mutex;
    static inline int s_fd = -1;
    static inline std::atomic<bool> s_open{false};
    static inline uint32_t s_partitionOffset = 0;
    static inline uint32_t s_bytesPerSector = 0;
    static inline uint32_t s_sectorCount = 0;
    static inline uint32_t s_volumeSize = 0;
};
