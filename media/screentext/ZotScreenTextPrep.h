#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Turns a video frame (or a region of it) into the picture a text
// recognition engine reads best: one grey channel, dark text on a light
// background, lines scaled to kMinLineHeight..kMaxLineHeight pixels, and a margin
// of background around it. The frame is untrusted in size only (the pixels
// may be anything); every size is checked before memory is touched.
class ZotScreenTextPrep {
public:
    // Ink heights of one text line (capitals and descenders) the engine
    // reads best, measured on console fonts.
    static constexpr int kMinLineHeight = 24;
    static constexpr int kMaxLineHeight = 48;
    // Anti-aliased text is enlarged below this height.
    static constexpr int kMinSmoothLineHeight = 16;
    // Height that small text is enlarged to, about.
    static constexpr int kTargetLineHeight = 30;
    static constexpr int kMargin = 12;
    // Largest prepared picture (pixels): a scale estimate never makes more.
    static constexpr int64_t kMaxPixels = 40'000'000;

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0; // width or height 0: the whole frame
    };
    struct Image {
        std::vector<uint8_t> grey; // width * height bytes
        int width = 0;
        int height = 0;
        double scale = 1;      // prepared pixels per frame pixel
        bool inverted = false; // the frame had light text on a dark background
        int lineHeight = 0;    // estimated ink height of a text line in the frame (0: no text seen)
        int pixelSize = 1;     // frame pixels per pixel of a pixel font drawn enlarged (1: none seen)
        bool crisp = true;     // the text is drawn with whole pixels (false: anti-aliased, read in grey)
        Rect region;           // the part of the frame read (clamped)
    };

    // How the picture is made; the defaults were chosen by measuring
    // accuracy on console fonts (bench/media zt_screentext_bench).
    struct Options {
        int minLineHeight = kMinLineHeight;       // smaller text is enlarged
        int maxLineHeight = kMaxLineHeight;       // larger text is reduced to this
        int targetLineHeight = kTargetLineHeight; // what smaller text is enlarged to
        bool binarise = true;                     // black and white after scaling (crisp text only)
        // Box blur radius after scaling (pixels; -1: by the line height;
        // crisp text only): pixel fonts read better softened.
        int blur = -1;
    };

    // Prepares `region` of an RGBA (or BGRA: grey weighs red and blue
    // alike closely enough for text) frame of `pitch` bytes per row. False,
    // with `error` set, for empty or inconsistent sizes or a region outside
    // the frame. A frame without visible text gives an empty picture and
    // true (nothing to read).
    static bool Prepare(const uint8_t* pixels, int width, int height, int pitch, Rect region, Image& out,
                        std::string& error, const Options& options);
    static bool Prepare(const uint8_t* pixels, int width, int height, int pitch, Rect region, Image& out,
                        std::string& error);

    // Each pixel of `region` as its distance from the colour behind it
    // (255 - the largest difference of a channel): text of any colour dark
    // on white. What lies behind is the background (the most common colour)
    // or a bar or panel of another colour (a highlighted row, a status line,
    // a selected word in it); rules drawn with line characters, long and a
    // few pixels thick, become what lies behind them. True when the
    // background is dark.
    static bool Flatten(const uint8_t* pixels, int pitch, Rect region, std::vector<uint8_t>& grey);
    // Whether the ink of a flattened picture is drawn with whole pixels (a
    // few grey levels, one per colour of text) rather than anti-aliased.
    static bool IsCrisp(const std::vector<uint8_t>& grey);
    // The background's grey level (the most common one), and the line
    // height estimate on a grey plane, exposed for tests.
    static int Background(const std::vector<uint8_t>& grey);
    // Paints over solid blocks of ink (a block cursor, a cell drawn full)
    // with the background: at least 4 font pixels (`pixel` each) wide and 8
    // high, between a third of and one and a half times as wide as high.
    // They are not text, and they join lines. Ink is at or below `level`.
    static void EraseBlocks(std::vector<uint8_t>& grey, int width, int height, int level, int background,
                            int pixel);
    // The level that separates ink from background (Otsu's method).
    static int Threshold(const std::vector<uint8_t>& grey);
    // How many frame pixels wide and high one pixel of the font is, when
    // the text is a pixel font drawn at a whole scale (2..8); 1 otherwise.
    // `level` separates ink from background.
    static int PixelSize(const std::vector<uint8_t>& grey, int width, int height, int level);
    // The cores of the lines of text: runs of rows with a fair share of
    // ink. Rows with little of it (a few descenders, accents, a cursor's
    // edge) are left out, so lines that touch have a core each.
    static std::vector<std::pair<int, int>> LineCores(const std::vector<uint8_t>& grey, int width, int height,
                                                      int background);
    static int EstimateLineHeight(const std::vector<uint8_t>& grey, int width, int height, int background);
    // Runs of rows holding ink (at least `minHeight` rows high; a row
    // holds ink with `minInk` pixels of it).
    static std::vector<std::pair<int, int>> InkRuns(const std::vector<uint8_t>& grey, int width, int height,
                                                    int background, int minHeight, int minInk = 1);
};
