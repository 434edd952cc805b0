#pragma once
// Console screens of the kinds a target shows, drawn with fonts from Debian
// packages (the console fonts of console-setup-linux, DejaVu Sans Mono,
// Liberation Mono and Sans, all through FreeType or a PSF reader), with the
// exact text of each kept beside its picture: a shell on the VGA font, a
// boot loader's rescue prompt in an anti-aliased monospace, a firmware setup
// screen (light on blue, boxes of line characters, a highlighted row), a boot
// loader menu, a dense kernel log in Terminus and an installer's text screen
// in a proportional font. Each screen is drawn in any video mode, with the
// font sizes a target would use there. The texts are written here; nothing
// is downloaded.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ZotScreenCorpus {
public:
    struct Picture {
        std::string screen;
        int width = 0, height = 0;
        std::vector<uint8_t> rgba; // width * height * 4, R G B A
        // What a reader should give: one line per row of text, line drawing,
        // blocks and the cursor left out.
        std::string text;
        std::string font; // the font file drawn with
    };

    static const std::vector<std::string>& Screens();
    // The video modes the corpus is made in: 1920x1080, 1280x720, 1024x768.
    static const std::vector<std::pair<int, int>>& Modes();
    // Draws `screen` at width x height. False with `error` when the screen
    // is unknown or a font it needs is not installed.
    static bool Render(const std::string& screen, int width, int height, Picture& out, std::string& error);
};
