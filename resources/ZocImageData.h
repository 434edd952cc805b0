#pragma once
// The toolbar's built-in icons: thirteen 40 x 40 images, 4 bytes a pixel in the
// order R, G, B, A, drawn black on transparent for a light background. They
// are rendered once, on first use, from Font Awesome 5 solid glyphs of the
// embedded icon font, each scaled to fit a 32-pixel square and centred.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZocResources {

class ImageData {
public:
    static constexpr int kSize = 40;

    std::string name;
    int width = kSize;
    int height = kSize;
    std::vector<uint8_t> rgba; // width * height * 4 bytes

    // The icon of that name; nullptr for an unknown name. The images live
    // for the whole process. Thread-safe.
    static const ImageData* Get(const std::string& name);
    // The names, in a fixed order.
    static const std::vector<std::string>& Names();

    // The pixels the toolbar's textures are made of (R, G, B, A each):
    // the icon with its alpha scaled by 0.8 (truncated); the same with R, G
    // and B inverted (for dark themes); the icon's shape as a green LED
    // (R 0, G 0.8 x alpha truncated, B 0, alpha kept).
    std::vector<uint8_t> NormalPixels() const;
    std::vector<uint8_t> InvertedPixels() const;
    std::vector<uint8_t> LedPixels() const;
};

} // namespace ZocResources
