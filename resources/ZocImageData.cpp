/*
 * Renders the icon table with stb_truetype on first use and hands out the cached images and tinted
 * copies of their pixels. Images builds a map from name to ImageData exactly once under
 * std::call_once. It renders each kGlyphs entry with Render, or stores all-transparent images when
 * the font does not load, so every listed name resolves. Get and Names read only that static
 * state, and the three pixel methods build new buffers from an image's rgba.
 */
#include "resources/ZocImageData.h"

#include "resources/ZocFonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace ZocResources {
namespace {

// Icon name -> Font Awesome 5 solid code point.
struct Glyph {
    const char* name;
    int codePoint;
};
constexpr Glyph kGlyphs[] = {
    {"atx_power", 0xF011},   // power-off
    {"camcorder", 0xF03D},   // video
    {"camera", 0xF030},      // camera
    {"connect", 0xF1E6},     // plug
    {"ctrlaltdel", 0xF11C},  // keyboard
    {"fit_1_1", 0xF5CB},     // vector-square
    {"fullscreen", 0xF065},  // expand
    {"gpio", 0xF2DB},        // microchip
    {"menu", 0xF0C9},        // bars
    {"paste", 0xF0EA},       // paste
    {"screen_text", 0xF031}, // font (Copy Screen Text)
    {"settings", 0xF013},    // cog
    {"stop", 0xF04D},        // stop
};
constexpr int kGlyphBox = 32; // the glyph's larger side, centred in the 40-pixel square

ImageData Render(const stbtt_fontinfo& font, const Glyph& glyph) {
    ImageData image;
    image.name = glyph.name;
    // Every image starts fully transparent, so a glyph that is missing or has an empty box still
    // comes back at full size.
    image.rgba.assign(size_t(ImageData::kSize) * ImageData::kSize * 4, 0);
    const int index = stbtt_FindGlyphIndex(&font, glyph.codePoint);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (index == 0 || !stbtt_GetGlyphBox(&font, index, &x0, &y0, &x1, &y1) || x1 <= x0 || y1 <= y0)
        return image; // a blank icon rather than none
    // Scales the larger side of the glyph's outline box to kGlyphBox. For example, a box of 512 by
    // 448 font units gives a scale of 32/512 = 0.0625, about 32 by 28 pixels.
    const float scale = float(kGlyphBox) / float(std::max(x1 - x0, y1 - y0));
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* alpha = stbtt_GetGlyphBitmap(&font, scale, scale, index, &w, &h, &xoff, &yoff);
    if (!alpha)
        return image;
    // Centres the bitmap: with 32 by 28 pixels, left = (40 - 32) / 2 = 4 and top = (40 - 28) / 2 =
    // 6. Pixels that would fall outside the square are skipped below.
    const int left = (ImageData::kSize - w) / 2, top = (ImageData::kSize - h) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int px = left + x, py = top + y;
            if (px < 0 || py < 0 || px >= ImageData::kSize || py >= ImageData::kSize)
                continue;
            // Black ink; the coverage is the alpha.
            image.rgba[(size_t(py) * ImageData::kSize + size_t(px)) * 4 + 3] = alpha[y * w + x];
        }
    }
    stbtt_FreeBitmap(alpha, nullptr);
    return image;
}

const std::map<std::string, ImageData>& Images() {
    static std::once_flag once;
    static std::map<std::string, ImageData> images;
    // call_once makes concurrent first callers wait for the single build; after that the map is
    // only read.
    std::call_once(once, [] {
        const ZocFonts::Data data = ZocFonts::FontAwesomeSolid();
        stbtt_fontinfo font{};
        const bool ok = stbtt_InitFont(&font, data.bytes, stbtt_GetFontOffsetForIndex(data.bytes, 0)) != 0;
        for (const Glyph& glyph : kGlyphs) {
            if (ok) {
                images.emplace(glyph.name, Render(font, glyph));
            } else {
                ImageData blank;
                blank.name = glyph.name;
                blank.rgba.assign(size_t(ImageData::kSize) * ImageData::kSize * 4, 0);
                images.emplace(glyph.name, std::move(blank));
            }
        }
    });
    return images;
}

} // namespace

std::vector<uint8_t> ImageData::NormalPixels() const {
    std::vector<uint8_t> out = rgba;
    for (size_t i = 3; i < out.size(); i += 4)
        out[i] = uint8_t(out[i] * 4 / 5);
    return out;
}

std::vector<uint8_t> ImageData::InvertedPixels() const {
    // Starts from the already scaled alpha, so black ink becomes white (255) with the reduced
    // alpha.
    std::vector<uint8_t> out = NormalPixels();
    for (size_t i = 0; i + 3 < out.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            out[i + c] = uint8_t(255 - out[i + c]);
    return out;
}

std::vector<uint8_t> ImageData::LedPixels() const {
    std::vector<uint8_t> out = rgba;
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        out[i] = 0;
        // For example, a pixel with alpha 128 becomes R 0, G 102, B 0, alpha 128.
        out[i + 1] = uint8_t(out[i + 3] * 4 / 5);
        out[i + 2] = 0;
    }
    return out;
}

const ImageData* ImageData::Get(const std::string& name) {
    const auto& images = Images();
    const auto it = images.find(name);
    // The pointer refers into the static map, which is never changed after its build.
    return it == images.end() ? nullptr : &it->second;
}

const std::vector<std::string>& ImageData::Names() {
    // The names follow kGlyphs order, not the map's sorted key order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Glyph& g : kGlyphs)
            n.push_back(g.name);
        return n;
    }();
    return names;
}

} // namespace ZocResources
