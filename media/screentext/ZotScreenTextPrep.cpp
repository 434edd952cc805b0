#include "media/screentext/ZotScreenTextPrep.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {
// A pixel counts as ink when it differs this much from the background.
constexpr int kInkContrast = 60;
// A separable box blur of radius r, in place (windows cut at the edges),
// with running sums.
void BoxBlur(std::vector<uint8_t>& p, int width, int height, int r) {
    std::vector<uint8_t> tmp(p.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = p.data() + size_t(y) * size_t(width);
        uint8_t* dst = tmp.data() + size_t(y) * size_t(width);
        int sum = 0, lo = 0, hi = 0; // window [lo, hi)
        for (int x = 0; x < width; ++x) {
            for (; hi < std::min(width, x + r + 1); ++hi)
                sum += src[hi];
            for (; lo < x - r; ++lo)
                sum -= src[lo];
            dst[x] = uint8_t(sum / (hi - lo));
        }
    }
    std::vector<int> sums(size_t(width), 0);
    int lo = 0, hi = 0; // rows [lo, hi) in the sums
    for (int y = 0; y < height; ++y) {
        for (; hi < std::min(height, y + r + 1); ++hi)
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += tmp[size_t(hi) * size_t(width) + size_t(x)];
        for (; lo < y - r; ++lo)
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= tmp[size_t(lo) * size_t(width) + size_t(x)];
        uint8_t* dst = p.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            dst[x] = uint8_t(sums[size_t(x)] / (hi - lo));
    }
}

// The usual width of an upright stroke, in the font's own pixels: the most
// common length of a run of ink along a row.
int StrokeWidth(const std::vector<uint8_t>& grey, int width, int height, int level, int pixel) {
    std::array<size_t, 9> lengths{};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = grey.data() + size_t(y) * size_t(width);
        int run = 0;
        for (int x = 0; x <= width; ++x) {
            if (x < width && row[x] <= level) {
                ++run;
                continue;
            }
            if (run > 0)
                ++lengths[size_t(std::min(8, (run + pixel / 2) / pixel))];
            run = 0;
        }
    }
    return int(std::max_element(lengths.begin() + 1, lengths.end()) - lengths.begin());
}

// Pictures of screens in colour: each pixel's distance from the colour
// behind it (the screen's background, or the bar or panel it sits on), so
// that text of any colour on any colour becomes dark on white, and rules
// drawn with line characters are taken away.
struct Colour {
    int c[3] = {0, 0, 0};
};
int Distance(const uint8_t* a, const Colour& b) {
    return std::max({std::abs(a[0] - b.c[0]), std::abs(a[1] - b.c[1]), std::abs(a[2] - b.c[2])});
}
Colour ColourOf(const uint8_t* p) {
    return Colour{{p[0], p[1], p[2]}};
}
// Two colours within this of each other are one.
constexpr int kSameColour = 24;
// Rules are at most this thick (pixels); bars at least twice that.
constexpr int kMaxRule = 6;

struct Area {
    int x0, y0, x1, y1; // [x0, x1) x [y0, y1)
    Colour colour;
};

// Rectangles of one colour other than `base` inside `box` of an RGB plane:
// started by long runs of that colour in a row, grown down and up while
// most of each row is that colour.
std::vector<Area> FindAreas(const std::vector<uint8_t>& rgb, int width, const Area& box, int minRun) {
    std::vector<Area> seeds;
    for (int y = box.y0; y < box.y1; ++y) {
        const uint8_t* row = rgb.data() + size_t(y) * size_t(width) * 3;
        for (int x = box.x0; x < box.x1;) {
            Colour c = ColourOf(row + size_t(x) * 3);
            int end = x + 1;
            while (end < box.x1 && Distance(row + size_t(end) * 3, c) <= kSameColour)
                ++end;
            if (end - x >= minRun && Distance(row + size_t(x) * 3, box.colour) >= kInkContrast) {
                // The same area as a seed in the row above: one seed.
                bool joined = false;
                for (Area& a : seeds)
                    if (a.y1 == y && std::min(a.x1, end) - std::max(a.x0, x) > (end - x) / 2 &&
                        std::max({std::abs(a.colour.c[0] - c.c[0]), std::abs(a.colour.c[1] - c.c[1]),
                                  std::abs(a.colour.c[2] - c.c[2])}) <= kSameColour) {
                        a.x0 = std::min(a.x0, x), a.x1 = std::max(a.x1, end), a.y1 = y + 1;
                        joined = true;
                        break;
                    }
                if (!joined)
                    seeds.push_back({x, y, end, y + 1, c});
            }
            x = end;
        }
    }
    auto mostly = [&](const Area& a, int y) {
        const uint8_t* row = rgb.data() + size_t(y) * size_t(width) * 3;
        int same = 0;
        for (int x = a.x0; x < a.x1; ++x)
            same += Distance(row + size_t(x) * 3, a.colour) <= kSameColour;
        return same * 2 > a.x1 - a.x0;
    };
    for (Area& a : seeds) {
        while (a.y0 > box.y0 && mostly(a, a.y0 - 1))
            --a.y0;
        while (a.y1 < box.y1 && mostly(a, a.y1))
            ++a.y1;
    }
    // Seeds that grew into each other are one area.
    std::vector<Area> areas;
    for (const Area& a : seeds) {
        bool merged = false;
        for (Area& b : areas)
            if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1 &&
                std::max({std::abs(a.colour.c[0] - b.colour.c[0]), std::abs(a.colour.c[1] - b.colour.c[1]),
                          std::abs(a.colour.c[2] - b.colour.c[2])}) <= kSameColour) {
                b = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1),
                     b.colour};
                merged = true;
                break;
            }
        if (!merged)
            areas.push_back(a);
    }
    return areas;
}

// Fills `area` (grown by one pixel above and below for the soft edges of a
// drawn rule) with `colour` in the map of what lies behind each pixel.
void Cover(std::vector<uint8_t>& rgb, int width, int height, const Area& a, const Colour& colour, int grow) {
    for (int y = std::max(0, a.y0 - grow); y < std::min(height, a.y1 + grow); ++y)
        for (int x = a.x0; x < a.x1; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = uint8_t(colour.c[c]);
}
} // namespace

int ZotScreenTextPrep::Background(const std::vector<uint8_t>& grey) {
    std::array<size_t, 256> histogram{};
    for (uint8_t v : grey)
        ++histogram[v];
    return int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

std::vector<std::pair<int, int>> ZotScreenTextPrep::InkRuns(const std::vector<uint8_t>& grey, int width,
                                                            int height, int background, int minHeight,
                                                            int minInk) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int y = 0; y <= height; ++y) {
        int ink = 0;
        if (y < height) {
            const uint8_t* row = grey.data() + size_t(y) * size_t(width);
            for (int x = 0; x < width && ink < minInk; ++x)
                ink += std::abs(int(row[x]) - background) >= kInkContrast;
        }
        if (ink >= minInk && start < 0) {
            start = y;
        } else if (ink < minInk && start >= 0) {
            if (y - start >= minHeight)
                runs.emplace_back(start, y);
            start = -1;
        }
    }
    return runs;
}

std::vector<std::pair<int, int>> ZotScreenTextPrep::LineCores(const std::vector<uint8_t>& grey, int width,
                                                              int height, int background) {
    int peak = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = grey.data() + size_t(y) * size_t(width);
        int ink = 0;
        for (int x = 0; x < width; ++x)
            ink += std::abs(int(row[x]) - background) >= kInkContrast;
        peak = std::max(peak, ink);
    }
    return InkRuns(grey, width, height, background, 1, std::max(1, peak / 25));
}

int ZotScreenTextPrep::EstimateLineHeight(const std::vector<uint8_t>& grey, int width, int height,
                                          int background) {
    // Each core of a line is one line of text (or a picture, which the
    // median outvotes on a text screen); specks, underlines and rules are
    // not lines.
    std::vector<int> heights;
    for (auto [top, bottom] : LineCores(grey, width, height, background))
        if (bottom - top >= 3)
            heights.push_back(bottom - top);
    if (heights.empty())
        return 0;
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

int ZotScreenTextPrep::PixelSize(const std::vector<uint8_t>& grey, int width, int height, int level) {
    // Lengths of the runs of ink and of background along rows and columns,
    // leaving out those that touch the picture's edge (they may be cut).
    std::array<size_t, 65> lengths{}; // [64]: longer runs
    size_t runs = 0;
    auto count = [&](const uint8_t* p, int n, size_t step) {
        int start = 0;
        for (int i = 1; i <= n; ++i) {
            if (i < n && (p[size_t(i) * step] > level) == (p[size_t(start) * step] > level))
                continue;
            if (start > 0 && i < n) {
                ++lengths[size_t(std::min(i - start, 64))];
                ++runs;
            }
            start = i;
        }
    };
    for (int y = 0; y < height; ++y)
        count(grey.data() + size_t(y) * size_t(width), width, 1);
    for (int x = 0; x < width; ++x)
        count(grey.data() + size_t(x), height, size_t(width));
    if (runs < 50)
        return 1;
    // The largest size that nearly every short run is a whole multiple of
    // (long runs of background say nothing).
    for (int size = 8; size > 1; --size) {
        size_t multiples = 0, all = 0;
        for (int n = 1; n < 64; ++n) {
            all += lengths[size_t(n)];
            if (n % size == 0)
                multiples += lengths[size_t(n)];
        }
        if (all > 0 && multiples * 100 >= all * 98)
            return size;
    }
    return 1;
}

void ZotScreenTextPrep::EraseBlocks(std::vector<uint8_t>& grey, int width, int height, int level,
                                    int background, int pixel) {
    // A block starts where a run of ink has no full run of ink above it,
    // and goes down while every row below is ink over the same columns.
    auto inkSpan = [&](int y, int x0, int x1) {
        const uint8_t* row = grey.data() + size_t(y) * size_t(width);
        return std::all_of(row + x0, row + x1, [&](uint8_t v) { return v <= level; });
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = grey.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            if (row[x] > level) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && row[end] <= level)
                ++end;
            if (end - x >= 4 * pixel && (y == 0 || !inkSpan(y - 1, x, end))) {
                int bottom = y + 1;
                while (bottom < height && inkSpan(bottom, x, end))
                    ++bottom;
                int w = end - x, h = bottom - y;
                if (h >= 8 * pixel && w * 3 >= h && w * 2 <= h * 3)
                    for (int yy = y; yy < bottom; ++yy)
                        std::fill_n(grey.data() + size_t(yy) * size_t(width) + size_t(x), w,
                                    uint8_t(background));
            }
            x = end;
        }
    }
}

int ZotScreenTextPrep::Threshold(const std::vector<uint8_t>& grey) {
    std::array<double, 256> histogram{};
    for (uint8_t v : grey)
        ++histogram[v];
    double total = double(grey.size()), sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += i * histogram[size_t(i)];
    double weightBelow = 0, sumBelow = 0, best = -1;
    int level = 128;
    for (int t = 0; t < 256; ++t) {
        weightBelow += histogram[size_t(t)];
        if (weightBelow == 0)
            continue;
        double weightAbove = total - weightBelow;
        if (weightAbove == 0)
            break;
        sumBelow += t * histogram[size_t(t)];
        double meanBelow = sumBelow / weightBelow, meanAbove = (sum - sumBelow) / weightAbove;
        double between = weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            level = t;
        }
    }
    return level;
}

bool ZotScreenTextPrep::IsCrisp(const std::vector<uint8_t>& grey) {
    // The ink's grey levels: a few spikes (one per colour of text) for a
    // font drawn with whole pixels, a spread for one drawn anti-aliased.
    std::array<size_t, 256> histogram{};
    size_t ink = 0;
    for (uint8_t v : grey)
        if (v <= 255 - 16)
            ++histogram[v], ++ink;
    if (ink == 0)
        return true;
    size_t covered = 0;
    for (int peak = 0; peak < 8; ++peak) {
        size_t best = 0;
        int at = -1;
        for (int v = 0; v < 256; ++v) {
            size_t sum = 0;
            for (int d = std::max(0, v - 4); d <= std::min(255, v + 4); ++d)
                sum += histogram[size_t(d)];
            if (sum > best)
                best = sum, at = v;
        }
        if (at < 0)
            break;
        covered += best;
        for (int d = std::max(0, at - 4); d <= std::min(255, at + 4); ++d)
            histogram[size_t(d)] = 0;
    }
    return covered * 100 >= ink * 85;
}

bool ZotScreenTextPrep::Flatten(const uint8_t* pixels, int pitch, Rect region, std::vector<uint8_t>& grey) {
    const int width = region.width, height = region.height;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    std::vector<uint32_t> counts(32768, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t(region.y + y) * size_t(pitch) + size_t(region.x) * 4;
        uint8_t* dst = rgb.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
            ++counts[size_t((src[0] >> 3) << 10 | (src[1] >> 3) << 5 | (src[2] >> 3))];
        }
    }
    // The background: the most common colour (the mean of its pixels).
    const size_t mode = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
    Colour background;
    {
        int64_t sum[3] = {0, 0, 0}, n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (size_t((rgb[i] >> 3) << 10 | (rgb[i + 1] >> 3) << 5 | (rgb[i + 2] >> 3)) == mode) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += rgb[i + size_t(c)];
                ++n;
            }
        for (int c = 0; c < 3; ++c)
            background.c[c] = int(sum[c] / std::max<int64_t>(n, 1));
    }
    // What lies behind each pixel: the background, a bar or panel of
    // another colour (a highlighted row, a status line; one level of them
    // inside another), with rules (lines of box-drawing characters) taken
    // for what lies behind them.
    std::vector<uint8_t> behind(rgb.size());
    for (size_t i = 0; i < behind.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            behind[i + size_t(c)] = uint8_t(background.c[c]);
    const int minRun = std::max(32, width / 40);
    const Area whole{0, 0, width, height, background};
    std::vector<std::pair<Area, Colour>> rules; // and what lies behind them
    for (const Area& a : FindAreas(rgb, width, whole, minRun)) {
        if (a.y1 - a.y0 <= kMaxRule) {
            rules.emplace_back(a, background);
            continue;
        }
        Cover(behind, width, height, a, a.colour, 0);
        for (const Area& inner : FindAreas(rgb, width, a, minRun)) {
            if (inner.y1 - inner.y0 <= kMaxRule)
                rules.emplace_back(inner, a.colour);
            else
                Cover(behind, width, height, inner, inner.colour, 0);
        }
    }
    for (const auto& [rule, colour] : rules) {
        Cover(behind, width, height, rule, colour, 1);
        Cover(rgb, width, height, rule, colour, 1);
    }
    // Upright rules: columns of one colour, other than what lies behind,
    // longer than any character, a few pixels wide.
    const int minColumn = std::max(48, height / 16);
    std::vector<Area> columns;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height;) {
            const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            Colour c = ColourOf(p);
            int end = y + 1;
            while (end < height &&
                   Distance(rgb.data() + (size_t(end) * size_t(width) + size_t(x)) * 3, c) <= kSameColour)
                ++end;
            const uint8_t* b = behind.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            if (end - y >= minColumn && Distance(p, ColourOf(b)) >= kInkContrast) {
                bool joined = false;
                for (Area& a : columns)
                    if (a.x1 == x && std::min(a.y1, end) - std::max(a.y0, y) > (end - y) / 2) {
                        a.x1 = x + 1, a.y0 = std::min(a.y0, y), a.y1 = std::max(a.y1, end);
                        joined = true;
                        break;
                    }
                if (!joined)
                    columns.push_back({x, y, x + 1, end, ColourOf(b)});
            }
            y = end;
        }
    for (const Area& a : columns)
        if (a.x1 - a.x0 <= kMaxRule) {
            Area wider{std::max(0, a.x0 - 1), a.y0, std::min(width, a.x1 + 1), a.y1, a.colour};
            Cover(behind, width, height, wider, a.colour, 0);
            Cover(rgb, width, height, wider, a.colour, 0);
        }
    grey.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(255 - std::min(255, Distance(rgb.data() + i * 3, ColourOf(behind.data() + i * 3))));
    return (background.c[0] * 77 + background.c[1] * 150 + background.c[2] * 29) >> 8 < 128;
}

bool ZotScreenTextPrep::Prepare(const uint8_t* pixels, int width, int height, int pitch, Rect region,
                                Image& out, std::string& error) {
    return Prepare(pixels, width, height, pitch, region, out, error, Options{});
}

bool ZotScreenTextPrep::Prepare(const uint8_t* pixels, int width, int height, int pitch, Rect region,
                                Image& out, std::string& error, const Options& options) {
    out = Image{};
    if (!pixels || width <= 0 || height <= 0 || pitch < 0 || int64_t(pitch) < int64_t(width) * 4) {
        error = "the picture is empty or its size is inconsistent";
        return false;
    }
    if (region.width <= 0 || region.height <= 0)
        region = Rect{0, 0, width, height};
    // Clamp to the frame, in 64 bits so that no sum overflows.
    int64_t x0 = std::max<int64_t>(0, region.x), y0 = std::max<int64_t>(0, region.y);
    int64_t x1 = std::min<int64_t>(width, int64_t(region.x) + region.width);
    int64_t y1 = std::min<int64_t>(height, int64_t(region.y) + region.height);
    if (x1 - x0 < 2 || y1 - y0 < 2) {
        error = "the region lies outside the picture";
        return false;
    }
    region = Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    out.region = region;

    std::vector<uint8_t> grey;
    out.inverted = Flatten(pixels, pitch, region, grey);
    const int background = 255;
    out.crisp = IsCrisp(grey);
    int level = Threshold(grey);
    const int pixel = PixelSize(grey, region.width, region.height, level);
    EraseBlocks(grey, region.width, region.height, level, background, pixel);
    out.lineHeight = EstimateLineHeight(grey, region.width, region.height, background);
    if (out.lineHeight == 0) {
        out.grey.clear();
        return true; // a blank picture: nothing to read
    }

    // A pixel font drawn at a whole scale is first taken back to its own
    // pixels, then enlarged by a whole factor to about the preferred line
    // height: every video mode then gives the engine the same picture.
    // Other small text is enlarged by whole factors, pixel for pixel (a
    // pixel font smoothed while enlarged loses its shapes); large text is
    // reduced by averaging; text in between is read as it is.
    double scale = 1;
    int native = std::max(1, out.lineHeight / pixel);
    // Anti-aliased text is enlarged only when smaller (measured on DejaVu
    // Sans Mono, Liberation Mono and Sans: at 24 pixels they read better
    // as they are than enlarged).
    const int minLine =
        out.crisp ? options.minLineHeight : std::min(options.minLineHeight, kMinSmoothLineHeight);
    if (native < minLine) {
        double factor = std::max(1.0, std::round(double(options.targetLineHeight) / native));
        scale = std::min(8.0, factor) / pixel;
    } else if (out.lineHeight > options.maxLineHeight) {
        scale = std::max(0.25, double(options.maxLineHeight) / out.lineHeight);
    }
    int64_t w = std::max<int64_t>(1, std::llround(region.width * scale));
    int64_t h = std::max<int64_t>(1, std::llround(region.height * scale));
    if (w * h > kMaxPixels) { // a tall picture with tiny text: read it smaller
        double shrink = std::sqrt(double(kMaxPixels) / double(w * h));
        scale *= shrink;
        w = std::max<int64_t>(1, int64_t(region.width * scale));
        h = std::max<int64_t>(1, int64_t(region.height * scale));
    }
    out.pixelSize = pixel;
    out.scale = scale;

    out.width = int(w) + 2 * kMargin;
    out.height = int(h) + 2 * kMargin;
    out.grey.assign(size_t(out.width) * size_t(out.height), 255);
    uint8_t* inner = out.grey.data() + size_t(kMargin) * size_t(out.width) + kMargin;
    if (scale == 1.0) {
        for (int y = 0; y < region.height; ++y)
            std::copy_n(grey.data() + size_t(y) * size_t(region.width), region.width,
                        inner + size_t(y) * size_t(out.width));
    } else if (pixel > 1 && scale * pixel >= 1) {
        // Each font pixel is sampled at its centre, then enlarged unsmoothed.
        int nw = region.width / pixel, nh = region.height / pixel;
        std::vector<uint8_t> small(size_t(std::max(nw, 1)) * size_t(std::max(nh, 1)), 255);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x)
                small[size_t(y) * size_t(nw) + size_t(x)] =
                    grey[size_t(y * pixel + pixel / 2) * size_t(region.width) +
                         size_t(x * pixel + pixel / 2)];
        if (nw > 0 && nh > 0)
            libyuv::ScalePlane(small.data(), nw, nw, nh, inner, out.width, int(w), int(h),
                               libyuv::kFilterNone);
    } else {
        libyuv::ScalePlane(grey.data(), region.width, region.width, region.height, inner, out.width, int(w),
                           int(h),
                           scale < 1    ? libyuv::kFilterBox
                           : !out.crisp ? libyuv::kFilterBilinear
                                        : libyuv::kFilterNone);
    }
    // An anti-aliased font keeps its grey edges: the engine reads them
    // better than any black and white cut of them.
    if (!out.crisp)
        return true;
    if (options.binarise)
        for (uint8_t& v : out.grey)
            v = v > level ? 255 : 0;
    // Softening by one font pixel joins the pixels of a thin font enlarged
    // three times or more into strokes; enlarged less it blurs the font's
    // small shapes (Terminus 10x20's "]" read as ")"), and a font whose
    // strokes are two pixels wide (the VGA font) has strokes already
    // ("m" read as "n" when softened as much).
    int blur = options.blur;
    if (blur < 0) {
        const int enlarged = int(std::lround(scale * pixel));
        if (StrokeWidth(grey, region.width, region.height, level, pixel) >= 2)
            blur = std::max(1, enlarged - 2);
        else
            blur = enlarged >= 3 ? enlarged : 1;
    }
    if (blur > 0)
        BoxBlur(out.grey, out.width, out.height, blur);
    return true;
}
