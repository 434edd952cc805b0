#include "media/screentext/ZotScreenText.h"
#include "ScreenTextFixture.h"
#include "ZotScreenCorpus.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <tuple>

namespace {
using Rect = ZotScreenTextPrep::Rect;

TEST(ZotScreenTextPrep, RefusesBadSizesAndRegionsOutsideThePicture) {
    std::vector<uint8_t> px(64 * 32 * 4, 0);
    struct Case {
        const uint8_t* pixels;
        int width, height, pitch;
        Rect region;
        bool ok;
        Rect read; // the region read when ok
    } cases[] = {
        {px.data(), 64, 32, 256, {}, true, {0, 0, 64, 32}},
        {px.data(), 64, 32, 256, {-10, -10, 30, 30}, true, {0, 0, 20, 20}},
        {px.data(), 64, 32, 256, {60, 30, 100, 100}, true, {60, 30, 4, 2}},
        {px.data(), 64, 32, 256, {64, 0, 10, 10}, false, {}},
        {px.data(), 64, 32, 256, {0, 0x7fffffff, 10, 0x7fffffff}, false, {}},
        {px.data(), 64, 32, 256, {0x7fffff00, 0, 0x7fffffff, 10}, false, {}},
        {px.data(), 64, 32, 100, {}, false, {}}, // pitch shorter than a row
        {nullptr, 64, 32, 256, {}, false, {}},
        {px.data(), 0, 32, 256, {}, false, {}},
    };
    for (const Case& c : cases) {
        ZotScreenTextPrep::Image image;
        std::string error;
        bool ok = ZotScreenTextPrep::Prepare(c.pixels, c.width, c.height, c.pitch, c.region, image, error);
        SCOPED_TRACE(std::to_string(c.region.x) + "," + std::to_string(c.region.y));
        EXPECT_EQ(ok, c.ok) << error;
        if (ok) {
            EXPECT_EQ(image.region.x, c.read.x);
            EXPECT_EQ(image.region.y, c.read.y);
            EXPECT_EQ(image.region.width, c.read.width);
            EXPECT_EQ(image.region.height, c.read.height);
            EXPECT_TRUE(image.grey.empty()); // all black: no text, nothing to read
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// Light text on the dark console is inverted and scaled so that a line is
// about the engine's preferred height; the console's font drawn at 3, 2 and
// 1 frame pixels per font pixel gives the same picture.
TEST(ZotScreenTextPrep, InvertsDarkScreensAndScalesLinesToTheEnginesHeight) {
    std::vector<ZotScreenTextPrep::Image> images;
    for (auto [w, h, pixel] : {std::tuple{1920, 1080, 3}, {1280, 720, 2}, {800, 600, 1}}) {
        ConsoleFrame f = RenderConsole(w, h, FullScreenText());
        ASSERT_FALSE(f.rgba.empty());
        ZotScreenTextPrep::Image image;
        std::string error;
        ASSERT_TRUE(ZotScreenTextPrep::Prepare(f.rgba.data(), w, h, w * 4, f.console, image, error)) << error;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_TRUE(image.inverted);
        EXPECT_EQ(image.pixelSize, pixel);
        EXPECT_GT(image.lineHeight, 0);
        EXPECT_GE(image.lineHeight * image.scale, ZotScreenTextPrep::kTargetLineHeight / 1.5);
        EXPECT_LE(image.lineHeight * image.scale, ZotScreenTextPrep::kTargetLineHeight * 1.5);
        EXPECT_EQ(ZotScreenTextPrep::Background(image.grey), 255); // white background after inversion
        images.push_back(std::move(image));
    }
    for (size_t i = 1; i < images.size(); ++i) {
        EXPECT_EQ(images[i].width, images[0].width);
        EXPECT_EQ(images[i].height, images[0].height);
        EXPECT_TRUE(images[i].grey == images[0].grey);
    }
    // Dark text on a light background stays as it is.
    ConsoleFrame f = RenderConsole(1280, 720, "dark on light");
    for (size_t i = 0; i < f.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            f.rgba[i + size_t(c)] = uint8_t(255 - f.rgba[i + size_t(c)]);
    ZotScreenTextPrep::Image image;
    std::string error;
    ASSERT_TRUE(ZotScreenTextPrep::Prepare(f.rgba.data(), 1280, 720, 1280 * 4, f.console, image, error));
    EXPECT_FALSE(image.inverted);
}

// A screen in colour: a bar (a highlighted row) holding text in the
// background's colour, rules of line characters across and down, text of
// another colour. Text becomes ink whatever its colour; the bar, the rules
// and the background become white.
TEST(ZotScreenTextPrep, FlattensBarsAndRulesToWhiteAndTextToInk) {
    const int w = 240, h = 120;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = &px[(size_t(y) * w + size_t(x)) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    };
    fill(0, 0, w, h, 0, 0, 170);          // blue background
    fill(0, 4, w, 6, 170, 170, 170);      // a rule across
    fill(230, 0, 232, h, 170, 170, 170);  // a rule down
    fill(10, 40, 200, 60, 170, 170, 170); // a grey bar
    fill(50, 45, 70, 55, 0, 0, 170);      // blue "text" on it
    fill(20, 80, 40, 90, 255, 255, 85);   // yellow text on the background
    std::vector<uint8_t> grey;
    EXPECT_TRUE(ZotScreenTextPrep::Flatten(px.data(), w * 4, {0, 0, w, h}, grey)); // dark background
    ASSERT_EQ(grey.size(), size_t(w) * h);
    struct Probe {
        int x, y;
        bool ink;
    } probes[] = {{100, 5, false}, {231, 100, false}, {15, 50, false},
                  {60, 50, true},  {100, 100, false}, {30, 85, true}};
    for (const Probe& p : probes)
        EXPECT_EQ(grey[size_t(p.y) * w + size_t(p.x)] < 128, p.ink) << p.x << "," << p.y;
    // Whole pixels (a few grey levels) are crisp; a ramp of them is not.
    std::vector<uint8_t> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i % 256);
    EXPECT_TRUE(ZotScreenTextPrep::IsCrisp(grey));
    EXPECT_FALSE(ZotScreenTextPrep::IsCrisp(ramp));
}

TEST(ZotScreenText, MissingLanguageDataIsReportedWithTheFix) {
    ConsoleFrame f = RenderConsole(800, 600, "text");
    ZotScreenText reader(std::filesystem::temp_directory_path() / "zt-no-tessdata-here");
    auto result = reader.Read(f.rgba.data(), f.width, f.height, f.width * 4, f.console);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("tesseract-ocr-eng"), std::string::npos) << result.error;
}

TEST(ZotScreenText, TidyDropsTrailingBlanksAndBlankLines) {
    EXPECT_EQ(ZotScreenText::Tidy("a  \n\n  b c \n\f"), "a\n  b c");
    EXPECT_EQ(ZotScreenText::Tidy(""), "");
}

// The console text comes back character for character in every video mode:
// a full screen in the largest mode, shorter texts in the others; the cursor
// is not read as text.
TEST(ZotScreenText, ReadsTheSimulatedConsoleInEveryVideoMode) {
    if (ZotScreenText::FindLanguageFolder().empty())
        GTEST_SKIP() << "no English language data installed";
    ZotScreenText reader;
    struct Case {
        int width, height;
        std::string text;
    } cases[] = {
        {1920, 1080, FullScreenText()},
        {1280, 720,
         "login: operator\nPassword:\nLast login: Sat Dec 12 09:41:07 on ttyS0\n$ df -h /\n"
         "/dev/sda2  117G  41G  71G  37% /"},
        {800, 600,
         "Press <DEL> or F2 to enter SETUP, F12 for the boot menu.\nCPU: 3.40 GHz x 8, RAM 16384 MB"},
        // The block cursor on the next row touches the descenders.
        {1280, 720, "OMEGA far line: jumps over the lazy dog\n"},
    };
    for (const Case& c : cases) {
        ConsoleFrame f = RenderConsole(c.width, c.height, c.text);
        auto result = reader.Read(f.rgba.data(), f.width, f.height, f.width * 4, f.console);
        ASSERT_TRUE(result.ok) << result.error;
        double accuracy = CharacterAccuracy(f.text, result.text);
        EXPECT_GE(accuracy, c.width == 1920 ? 0.98 : 0.93) << c.width << "x" << c.height << " read:\n"
                                                           << result.text;
    }
}

// Screens drawn with Debian's fonts (the VGA and Terminus console fonts,
// anti-aliased monospace, a proportional font; light on blue, boxes of line
// characters, highlighted rows, colours), each in one video mode here
// (zt_screentext_bench reads them in all three, beside the engine alone).
// Rules, bars and the cursor do not turn into characters.
TEST(ZotScreenText, ReadsScreensDrawnWithDebiansFonts) {
    if (ZotScreenText::FindLanguageFolder().empty())
        GTEST_SKIP() << "no English language data installed";
    ZotScreenText reader;
    struct Case {
        const char* screen;
        int width, height;
        double accuracy;
    } cases[] = {
        {"vga-shell", 1920, 1080, 0.99},     {"mono-rescue", 1024, 768, 0.99},
        {"firmware-setup", 1280, 720, 0.99}, {"boot-menu", 1920, 1080, 0.99},
        {"kernel-log", 1920, 1080, 0.99},    {"installer", 1280, 720, 0.99},
    };
    for (const Case& c : cases) {
        ZotScreenCorpus::Picture p;
        std::string error;
        ASSERT_TRUE(ZotScreenCorpus::Render(c.screen, c.width, c.height, p, error)) << error;
        auto result = reader.Read(p.rgba.data(), p.width, p.height, p.width * 4);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_GE(CharacterAccuracy(p.text, result.text), c.accuracy) << c.screen << " read:\n"
                                                                      << result.text;
        for (char rule : {'|', '_'})
            EXPECT_LE(std::count(result.text.begin(), result.text.end(), rule),
                      std::count(p.text.begin(), p.text.end(), rule))
                << c.screen << ": '" << rule << "' read where none is\n"
                << result.text;
    }
}

// Engines reading lines at once give the lines back in their places, the
// text a single engine reads, again after reuse and after being unloaded.
TEST(ZotScreenText, ParallelReadingMatchesOneEngine) {
    if (ZotScreenText::FindLanguageFolder().empty())
        GTEST_SKIP() << "no English language data installed";
    std::string text = FullScreenText();
    size_t cut = 0;
    for (int line = 0; line < 10; ++line) // the distinct lines: a line out of place shows
        cut = text.find('\n', cut) + 1;
    ConsoleFrame f = RenderConsole(1280, 720, text.substr(0, cut - 1));
    ZotScreenTextPrep::Image image;
    std::string error;
    ASSERT_TRUE(
        ZotScreenTextPrep::Prepare(f.rgba.data(), f.width, f.height, f.width * 4, f.console, image, error))
        << error;
    ZotScreenText one({}, 1), many({}, 3);
    EXPECT_EQ(one.Workers(), 1);
    EXPECT_EQ(many.Workers(), 3);
    auto expected = one.Read(image);
    ASSERT_TRUE(expected.ok) << expected.error;
    EXPECT_GE(CharacterAccuracy(f.text, expected.text), 0.98) << expected.text;
    for (int round = 0; round < 3; ++round) {
        if (round == 2)
            many.Unload();
        auto result = many.Read(image);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.text, expected.text) << "round " << round;
    }
}

// The command-line tool prints the text of a screenshot.
TEST(ZotScreenText, TheToolPrintsTheTextOfAPng) {
    if (ZotScreenText::FindLanguageFolder().empty())
        GTEST_SKIP() << "no English language data installed";
    ConsoleFrame f = RenderConsole(1280, 720, "Kernel panic - not syncing: VFS: Unable to mount root fs");
    for (size_t i = 3; i < f.rgba.size(); i += 4)
        f.rgba[i] = 255;
    for (size_t i = 0; i < f.rgba.size(); i += 4)
        std::swap(f.rgba[i], f.rgba[i + 2]); // BGRA -> RGBA
    auto png =
        std::filesystem::temp_directory_path() / ("zt-screentext-" + std::to_string(getpid()) + ".png");
    ASSERT_EQ(lodepng::encode(png.string(), f.rgba, unsigned(f.width), unsigned(f.height)), 0u);
    std::string command = std::string(ZT_SCREENTEXT_TOOL) + " " + png.string();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    int status = pclose(pipe.release());
    std::filesystem::remove(png);
    EXPECT_EQ(status, 0);
    // The whole frame is read: the title line, then the console's line.
    size_t line = out.find("Kernel");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_GE(CharacterAccuracy(f.text, out.substr(line, out.find('\n', line) - line)), 0.85) << out;
    // A file that is not a picture is refused with a message and status 1.
    std::string bad = std::string(ZT_SCREENTEXT_TOOL) + " /dev/null 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(system(bad.c_str())), 1);
}
} // namespace
