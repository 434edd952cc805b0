/*
 * Checks the built-in icons and the pixel variants made from an image. Names lists 13 icons that
 * Get resolves to distinct, black, centred 40x40 RGBA pictures, and unknown names give null.
 * NormalPixels, InvertedPixels and LedPixels each build a new buffer from rgba.
 */
#include "resources/ZocImageData.h"

#include <gtest/gtest.h>

#include <set>

using ZocResources::ImageData;

TEST(ImageData, ThirteenDistinctBlackIconsCentredInTheirSquare) {
    const auto& names = ImageData::Names();
    ASSERT_EQ(names.size(), 13u);
    std::set<std::vector<uint8_t>> seen;
    for (const std::string& name : names) {
        const ImageData* image = ImageData::Get(name);
        ASSERT_NE(image, nullptr) << name;
        ASSERT_EQ(image->width, 40);
        ASSERT_EQ(image->height, 40);
        ASSERT_EQ(image->rgba.size(), 40u * 40u * 4u) << name;
        int inked = 0, minX = 40, maxX = -1, minY = 40, maxY = -1;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Alpha above 127 counts as ink; the box around inked pixels gives margin, size
                // and centring.
                const uint8_t* p = &image->rgba[size_t(y * 40 + x) * 4];
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << name << " is drawn black";
                if (p[3] > 127) {
                    ++inked;
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
            }
        }
        // A real glyph: a fair share of the square inked, inside a margin,
        // its larger side filling the 32-pixel box, centred within a pixel.
        EXPECT_GT(inked, 40 * 40 / 10) << name;
        EXPECT_GE(minX, 3) << name;
        EXPECT_GE(minY, 3) << name;
        EXPECT_LE(maxX, 36) << name;
        EXPECT_LE(maxY, 36) << name;
        EXPECT_GE(std::max(maxX - minX, maxY - minY), 28) << name;
        // minX+maxX is twice the box centre and 39 twice the square's; a box from 4 to 36 sums to
        // 40, off by 1.
        EXPECT_LE(std::abs((minX + maxX) - 39), 3) << name << " horizontally";
        EXPECT_LE(std::abs((minY + maxY) - 39), 3) << name << " vertically";
        seen.insert(image->rgba);
    }
    EXPECT_EQ(seen.size(), names.size()) << "two icons are the same picture";
    EXPECT_EQ(ImageData::Get("no-such-icon"), nullptr);
    EXPECT_EQ(ImageData::Get(""), nullptr);
}

TEST(ImageData, TexturePixelsScaleAlphaInvertAndTintGreen) {
    ImageData image;
    // Pixels chosen where truncation shows: 0.8 x 255 = 204, 0.8 x 9 = 7.2,
    // 0.8 x 1 = 0.8.
    image.rgba = {0, 0, 0, 255, 10, 20, 30, 9, 200, 100, 50, 1, 0, 0, 0, 0};
    // Normal keeps colour and scales alpha by 0.8, truncated: 255 to 204, 9 to 7, 1 to 0. Inverted
    // also maps each colour c to 255-c, so 10 becomes 245. Led puts the scaled alpha in green,
    // zeroes red and blue, and keeps the original alpha.
    EXPECT_EQ(image.NormalPixels(),
              (std::vector<uint8_t>{0, 0, 0, 204, 10, 20, 30, 7, 200, 100, 50, 0, 0, 0, 0, 0}));
    EXPECT_EQ(image.InvertedPixels(), (std::vector<uint8_t>{255, 255, 255, 204, 245, 235, 225, 7, 55, 155,
                                                            205, 0, 255, 255, 255, 0}));
    EXPECT_EQ(image.LedPixels(), (std::vector<uint8_t>{0, 204, 0, 255, 0, 7, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0}));
}
