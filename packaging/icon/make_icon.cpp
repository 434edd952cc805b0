// Draws the application icon from a few simple shapes: a monitor with a
// terminal prompt on its screen. Writes the PNG at one size, or the SVG.
//   make_icon png SIZE OUTPUT
//   make_icon svg OUTPUT
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shapes on a 256 x 256 canvas, painted in order.
struct Color {
    // `r`, `g`, `b` (0..1) colour the PNG and `hex` colours the SVG, so both forms of a colour
    // must name the same value.
    float r, g, b;
    const char* hex;
};
const Color kBody{0x26 / 255.f, 0x32 / 255.f, 0x38 / 255.f, "#263238"};
const Color kScreen{0x26 / 255.f, 0xa6 / 255.f, 0x9a / 255.f, "#26a69a"};
const Color kInk{1.f, 1.f, 1.f, "#ffffff"};

struct RoundRect {
    float x0, y0, x1, y1, radius;
    Color color;
};
// Painted in array order, so later shapes cover earlier ones: the screen lies over the monitor
// body and the cursor over the screen.
const RoundRect kRects[] = {
    {16, 32, 240, 186, 18, kBody},  // monitor
    {112, 180, 144, 212, 0, kBody}, // neck
    {72, 206, 184, 226, 8, kBody},  // foot
    {32, 48, 224, 170, 6, kScreen}, // screen
    {112, 134, 160, 148, 3, kInk},  // cursor
};
struct Segment {
    float x0, y0, x1, y1, width;
    Color color;
};
// The two strokes meet at (94, 106); their round caps fill the joint of the chevron.
const Segment kSegments[] = {
    {62, 78, 94, 106, 14, kInk}, // prompt chevron
    {94, 106, 62, 134, 14, kInk},
};

// Signed distance to a rounded rectangle (negative inside).
float RectDistance(const RoundRect& r, float x, float y) {
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // Shrinks the half-extents by the radius, so distance to that inner box minus the radius
    // rounds the corners. A radius of 0, as for the neck, gives a sharp box.
    const float hx = (r.x1 - r.x0) / 2 - r.radius, hy = (r.y1 - r.y0) / 2 - r.radius;
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    return outside + std::min(std::max(qx, qy), 0.f) - r.radius;
}

// Signed distance to a segment with round caps.
float SegmentDistance(const Segment& s, float x, float y) {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    // Projects the point onto the line; clamping `t` to 0..1 measures from the nearest endpoint
    // beyond the ends, which gives the round caps. At (62, 78) on the first stroke, t is 0 and the
    // distance is -7.
    float t = ((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.f, 1.f);
    return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy)) - s.width / 2;
}

// Source-over compositing of premultiplied colour; with coverage 1, as every call here passes, the
// shape's colour and full alpha replace what was there.
void Blend(float* rgba, const Color& c, float coverage) {
    rgba[0] = c.r * coverage + rgba[0] * (1 - coverage);
    rgba[1] = c.g * coverage + rgba[1] * (1 - coverage);
    rgba[2] = c.b * coverage + rgba[2] * (1 - coverage);
    rgba[3] = coverage + rgba[3] * (1 - coverage);
}

int WritePng(unsigned size, const char* path) {
    constexpr int kSub = 4; // 4 x 4 samples per pixel
    // Maps output pixels onto the 256-unit canvas: size 128 gives scale 2.
    const float scale = 256.f / float(size);
    std::vector<unsigned char> image(size_t(size) * size * 4);
    for (unsigned py = 0; py < size; ++py) {
        for (unsigned px = 0; px < size; ++px) {
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples at sub-cell centres; for pixel 0 at scale 2 the first sample lands
                    // at 0.25.
                    const float x = (float(px) + (float(sx) + 0.5f) / kSub) * scale;
                    const float y = (float(py) + (float(sy) + 0.5f) / kSub) * scale;
                    // Starts transparent, so samples outside every shape add nothing to the sum.
                    float rgba[4] = {0, 0, 0, 0}; // premultiplied
                    for (const RoundRect& r : kRects)
                        if (RectDistance(r, x, y) <= 0)
                            Blend(rgba, r.color, 1);
                    for (const Segment& s : kSegments)
                        if (SegmentDistance(s, x, y) <= 0)
                            Blend(rgba, s.color, 1);
                    for (int i = 0; i < 4; ++i)
                        sum[i] += rgba[i];
                }
            }
            unsigned char* out = &image[(size_t(py) * size + px) * 4];
            // Averages alpha over the 16 samples and divides colour by summed alpha to undo
            // premultiplying. Eight white samples out of 16 give alpha 0.5, colour 255 and stored
            // alpha 128.
            const float alpha = sum[3] / (kSub * kSub);
            for (int i = 0; i < 3; ++i)
                out[i] = alpha > 0 ? (unsigned char)std::lround(std::min(1.f, sum[i] / sum[3]) * 255) : 0;
            out[3] = (unsigned char)std::lround(alpha * 255);
        }
    }
    // Encodes 8-bit RGBA; a nonzero return is a lodepng error code.
    if (unsigned error = lodepng::encode(path, image, size, size)) {
        std::fprintf(stderr, "make_icon: %s: %s\n", path, lodepng_error_text(error));
        return 1;
    }
    return 0;
}

int WriteSvg(const char* path) {
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return 1;
    }
    // Uses the same 256-unit canvas and document order as the PNG, so later elements cover earlier
    // ones just the same.
    std::fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                      "viewBox=\"0 0 256 256\">\n");
    for (const RoundRect& r : kRects)
        std::fprintf(out, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"%s\"/>\n",
                     r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, r.radius, r.color.hex);
    for (const Segment& s : kSegments)
        std::fprintf(out,
                     "  <line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" stroke-width=\"%g\" "
                     "stroke-linecap=\"round\"/>\n",
                     s.x0, s.y0, s.x1, s.y1, s.color.hex, s.width);
    std::fprintf(out, "</svg>\n");
    // `fclose` also reports buffered writes that failed, so its result decides success.
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "png" && argc == 4) {
        const int size = std::atoi(argv[2]);
        // Outside 8..1024, including a non-numeric size that `atoi` turns into 0, falls through to
        // the usage message and exit status 2.
        if (size >= 8 && size <= 1024)
            return WritePng(unsigned(size), argv[3]);
    } else if (mode == "svg" && argc == 3) {
        return WriteSvg(argv[2]);
    }
    std::fprintf(stderr, "usage: make_icon png SIZE OUTPUT | make_icon svg OUTPUT\n");
    return 2;
}
