// Arbitrary bytes as a firmware file: whatever is accepted must be exactly
// the header's length of image bytes whose CRC-32 matches the header, within
// the flash; everything else must be refused without reading past the input.
#include "device/firmware/ZocFirmwareImage.h"
#include "device/protocol/ZoCrc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZocFirmwareImage image;
    if (image.Parse(data, size) != ZocFirmwareImage::Check::Ok) {
        if (!image.Data().empty())
            std::abort();
        return 0;
    }
    const ZoFirmwareInfo& header = image.Header();
    const uint32_t length = header.imageLength;
    if (!header.HasValidMagic() || length == 0 || length % 256 != 0 ||
        length > ZocFirmwareImage::kFlashSize || image.Data().size() != length ||
        size != sizeof header + length || ZoCrc::Crc32(image.Data().data(), length) != header.imageCrc)
        std::abort();
    (void)image.CheckFor(data[53], 1, 24, true);
    return 0;
}
