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

    std::vector<uint8_t> grey(size_t(region.width) * size_t(region.height));
    for (int y = 0; y < region.height; ++y) {
        const uint8_t* src = pixels + size_t(region.y + y) * size_t(pitch) + size_t(region.x) * 4;
        uint8_t* dst = grey.data() + size_t(y) * size_t(region.width);
        for (int x = 0; x < region.width; ++x, src += 4)
            dst[x] = uint8_t((src[0] * 77 + src[1] * 150 + src[2] * 29) >> 8);
    }
    int background = Background(grey);
    out.inverted = background < 128;
    if (out.inverted) {
        for (uint8_t& v : grey)
            v = uint8_t(255 - v);
        background = 255 - background;
    }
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
    if (native < options.minLineHeight) {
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
                           int(h), scale < 1 ? libyuv::kFilterBox : libyuv::kFilterNone);
    }
    if (options.binarise)
        for (uint8_t& v : out.grey)
            v = v > level ? 255 : 0;
    int blur = options.blur >= 0 ? options.blur : std::max(1, int(std::lround(out.lineHeight * scale / 10)));
    if (blur > 0)
        BoxBlur(out.grey, out.width, out.height, blur);
    return true;
}
