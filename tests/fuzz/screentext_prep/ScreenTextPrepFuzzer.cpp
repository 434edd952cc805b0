// A picture of any size and content, and any region, prepared for reading.
// The first 20 bytes are the width and height (16 bits each, made 1..512)
// and the region's x, y, width and height (32-bit signed, any value); the
// rest are the pixels, repeated to fill the picture. The prepared picture is
// then cut into the lines the engine reads.
#include "media/screentext/ZotScreenText.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 20)
        return 0;
    auto u16 = [&](size_t at) { return int(uint16_t(data[at] | data[at + 1] << 8)); };
    int32_t region[4];
    std::memcpy(region, data + 4, sizeof region);
    int width = 1 + u16(0) % 512, height = 1 + u16(2) % 512;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    size_t rest = size - 20;
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = rest ? data[20 + i % rest] : 0;
    ZotScreenTextPrep::Image image;
    std::string error;
    ZotScreenTextPrep::Rect rect{region[0], region[1], region[2], region[3]};
    if (ZotScreenTextPrep::Prepare(pixels.data(), width, height, width * 4, rect, image, error)) {
        if (image.grey.size() != size_t(image.width) * size_t(image.height))
            __builtin_trap();
        // The lines to read lie inside the picture, top to bottom.
        int last = 0;
        for (const ZotScreenText::Strip& strip : ZotScreenText::Strips(image)) {
            if (strip.top < last || strip.bottom <= strip.top || strip.bottom > image.height)
                __builtin_trap();
            last = strip.bottom;
        }
    }
    return 0;
}
