/*
 * Checks firmware images in a fixed order: header size, magics, length, total size, then CRC. The
 * header and data are kept only when every check passes, so a failed Parse leaves any image held
 * before intact. Load reads at most one byte more than the largest valid file, so an oversize file
 * is recognised without reading it whole. CheckFor adds the sku and version tests against a
 * device, Describe turns a result into user text, and MakeFile builds a consistent image.
 */
#include "device/firmware/ZocFirmwareImage.h"

#include "device/protocol/ZoCrc.h"

#include <cstring>
#include <fstream>
#include <iterator>

ZocFirmwareImage::Check ZocFirmwareImage::Parse(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < sizeof(ZoFirmwareInfo))
        return Check::NotValid;
    ZoFirmwareInfo header;
    // The header is copied out instead of being read in place, so the byte buffer needs no
    // particular alignment.
    std::memcpy(&header, bytes, sizeof header);
    if (!header.HasValidMagic())
        return Check::NotValid;
    const uint32_t length = header.imageLength;
    // For example, a length of 1000 is refused here, while 1024 passes.
    if (length == 0 || length % kBlockSize != 0 || length > kFlashSize)
        return Check::BadLength;
    // The input must be exactly the header plus length bytes; trailing bytes are refused too.
    if (size != sizeof header + size_t(length))
        return Check::SizeMismatch;
    const uint8_t* image = bytes + sizeof header;
    if (ZoCrc::Crc32(image, length) != header.imageCrc)
        return Check::BadCrc;
    mHeader = header;
    mData.assign(image, image + length);
    return Check::Ok;
}

ZocFirmwareImage::Check ZocFirmwareImage::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Check::Unreadable;
    // Never read more than a valid file can hold.
    std::vector<uint8_t> bytes(sizeof(ZoFirmwareInfo) + kFlashSize + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad())
        return Check::Unreadable;
    // gcount is the number of bytes actually read; a short file shrinks the buffer to its real
    // size.
    bytes.resize(size_t(in.gcount()));
    if (bytes.size() > sizeof(ZoFirmwareInfo) + kFlashSize) {
        // Too large for any image: say what is wrong with it.
        const Check check = Parse(bytes.data(), sizeof(ZoFirmwareInfo));
        return check == Check::NotValid    ? check
               : check == Check::BadLength ? Check::BadLength
                                           : Check::SizeMismatch;
    }
    return Parse(bytes.data(), bytes.size());
}

ZocFirmwareImage::Check ZocFirmwareImage::CheckFor(uint8_t sku, uint16_t major, uint16_t minor,
                                                   bool refuseSameVersion) const {
    // An image that never parsed successfully has no data and is refused.
    if (mData.empty())
        return Check::NotValid;
    if (mHeader.sku != sku)
        return Check::OtherSku;
    if (refuseSameVersion && mHeader.versionMajor == major && mHeader.versionMinor == minor)
        return Check::SameVersion;
    return Check::Ok;
}

const char* ZocFirmwareImage::Describe(Check check) {
    switch (check) {
    case Check::Ok:
        return "";
    case Check::NotValid:
        return "The selected file is not valid.";
    case Check::BadLength:
    case Check::SizeMismatch:
        return "The size of the firmware is not valid";
    case Check::BadCrc:
        return "The CRC of the firmware does not match to the header";
    case Check::OtherSku:
        return "The selected firmware is not for this Tovi.";
    case Check::SameVersion:
        return "The selected firmware is the same version.";
    case Check::Unreadable:
        return "Failed to open selected firmware file.";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

std::vector<uint8_t> ZocFirmwareImage::MakeFile(uint16_t major, uint16_t minor, uint8_t sku,
                                                uint32_t length) {
    ZoFirmwareInfo header{};
    header.leadingMagic[0] = ZoFirmwareInfo::kLeadingMagic0;
    header.leadingMagic[1] = ZoFirmwareInfo::kLeadingMagic1;
    header.trailingMagic[0] = ZoFirmwareInfo::kTrailingMagic0;
    header.trailingMagic[1] = ZoFirmwareInfo::kTrailingMagic1;
    header.headerFormat = ZoFirmwareInfo::kHeaderFormat;
    header.versionMajor = major;
    header.versionMinor = minor;
    header.imageLength = length;
    header.sku = sku;
    std::snprintf(header.buildTime, sizeof header.buildTime, "2026.01.01T00:00:00Z");
    std::vector<uint8_t> file(sizeof header + length);
    for (uint32_t i = 0; i < length; ++i)
        file[sizeof header + i] = uint8_t((i * 7u + i / 256u + sku) & 0xFF);
    // The CRC is taken over the image bytes before the header is copied in front of them.
    header.imageCrc = ZoCrc::Crc32(file.data() + sizeof header, length);
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}
