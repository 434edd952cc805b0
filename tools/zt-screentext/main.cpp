// zt-screentext: prints the text of a screenshot (PNG), read the same way
// the program's "Copy Screen Text" action reads a video frame.
//   zt-screentext [--region X,Y,W,H] IMAGE.png
#include "media/screentext/ZotScreenText.h"

#include <lodepng.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
void Usage(FILE* out) {
    std::fprintf(out, "Usage: zt-screentext [--region X,Y,W,H] IMAGE.png\n"
                      "Prints the text shown in a screenshot (English, console and screen fonts).\n"
                      "The recognition data comes from the tesseract-ocr-eng package, or from\n"
                      "$TESSDATA_PREFIX.\n");
}
} // namespace

// Parses the options, decodes the PNG to RGBA with lodepng and hands the pixels to
// ZotScreenText::Read with a row stride of width * 4 bytes. Exit codes: 0 on success (even with no
// text), 1 when decoding or reading fails, 2 on a usage error.
int main(int argc, char** argv) {
    ZotScreenTextPrep::Rect region;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            Usage(stdout);
            return 0;
        }
        // If --region is the last argument, it is not taken here; its leading '-' sends it to the
        // usage error below.
        if (!std::strcmp(argv[i], "--region") && i + 1 < argc) {
            char end = 0;
            // The trailing %c catches text after the fourth number: "10,20,30,40px" converts five
            // items, not four, and is rejected. A negative X or Y is let through.
            if (std::sscanf(argv[++i], "%d,%d,%d,%d%c", &region.x, &region.y, &region.width, &region.height,
                            &end) != 4 ||
                region.width <= 0 || region.height <= 0) {
                std::fprintf(stderr, "zt-screentext: --region wants X,Y,W,H with W and H above 0\n");
                return 2;
            }
            continue;
        }
        // A second image path or any unknown option is a usage error.
        if (path || argv[i][0] == '-') {
            Usage(stderr);
            return 2;
        }
        path = argv[i];
    }
    if (!path) {
        Usage(stderr);
        return 2;
    }
    std::vector<unsigned char> rgba;
    unsigned width = 0, height = 0;
    if (unsigned code = lodepng::decode(rgba, width, height, path); code != 0) {
        std::fprintf(stderr, "zt-screentext: %s: %s\n", path, lodepng_error_text(code));
        return 1;
    }
    // The 16384 cap on each side also keeps int(width) * 4, the stride passed below, well inside
    // int range.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        std::fprintf(stderr, "zt-screentext: %s: the picture is %ux%u, too large or empty\n", path, width,
                     height);
        return 1;
    }
    ZotScreenText reader;
    auto result = reader.Read(rgba.data(), int(width), int(height), int(width) * 4, region);
    if (!result.ok) {
        std::fprintf(stderr, "zt-screentext: %s\n", result.error.c_str());
        return 1;
    }
    // Empty text prints nothing, not even a newline.
    if (!result.text.empty())
        std::printf("%s\n", result.text.c_str());
    return 0;
}
