#pragma once
#include "device/protocol/ZoFirmwareInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A Tovi firmware image held in memory: the 128-byte header and exactly
// header.imageLength image bytes. An image is read once and checked as a
// whole; the bytes that passed the checks are the bytes that get flashed.
class ZocFirmwareImage {
public:
    // The Tovi's application flash area; no image may be larger.
    static constexpr uint32_t kFlashSize = 1u << 20;
    static constexpr uint32_t kBlockSize = 256;

    enum class Check {
        Ok,
        NotValid,     // shorter than a header, or a magic or the header format is wrong
        BadLength,    // length 0, not a multiple of 256, or beyond the flash size
        SizeMismatch, // the file is not header + length bytes
        BadCrc,       // the image bytes do not match the header's CRC-32
        OtherSku,     // built for another Tovi model
        SameVersion,  // the Tovi runs this version already
        Unreadable,   // the file could not be read
    };

    // Checks `size` bytes of a whole image (header, then the image bytes)
    // and keeps a copy on success. Everything but the Tovi-specific checks.
    Check Parse(const uint8_t* bytes, size_t size);
    // Reads the file once and parses it.
    Check Load(const std::string& path);
    // The Tovi-specific checks of a parsed image: the sku must equal `sku`;
    // with `refuseSameVersion`, the version must differ from the Tovi's.
    Check CheckFor(uint8_t sku, uint16_t major, uint16_t minor, bool refuseSameVersion) const;
    // The text shown for a check result when a file is picked.
    static const char* Describe(Check check);

    const ZoFirmwareInfo& Header() const { return mHeader; }
    const std::vector<uint8_t>& Data() const { return mData; }
    uint16_t VersionMajor() const { return mHeader.versionMajor; }
    uint16_t VersionMinor() const { return mHeader.versionMinor; }
    uint8_t Sku() const { return mHeader.sku; }
    size_t BlockCount() const { return mData.size() / kBlockSize; }

    // A well-formed image of `length` bytes (tests, benchmarks, tovi-sim's
    // fixtures): pattern bytes, correct CRC, given version and sku.
    static std::vector<uint8_t> MakeFile(uint16_t major, uint16_t minor, uint8_t sku, uint32_t length);

private:
    ZoFirmwareInfo mHeader{};
    std::vector<uint8_t> mData;
};
