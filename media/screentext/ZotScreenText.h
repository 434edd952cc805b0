#pragma once
#include "media/screentext/ZotScreenTextPrep.h"

#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Reads the text of a picture with the Tesseract engine. The picture's
// lines are read in parallel by a few engines, each on a thread of its own
// for the time of a reading; the engines and their language data are
// loaded on first use and kept. One object serves one thread at a time.
class ZotScreenText {
public:
    struct Result {
        bool ok = false;
        std::string text;  // lines joined by '\n', trailing blanks and blank lines removed
        std::string error; // what went wrong, for the user
    };

    // Most engines a reading uses (each holds its own copy of the
    // recognition data: about 17 MB of memory).
    static constexpr int kMaxWorkers = 4;

    // `languageFolder` empty: found with FindLanguageFolder on first use.
    // `workers`: engines reading lines at once; 0 for DefaultWorkers().
    explicit ZotScreenText(std::string languageFolder = {}, int workers = 0);
    ~ZotScreenText();
    ZotScreenText(const ZotScreenText&) = delete;
    ZotScreenText& operator=(const ZotScreenText&) = delete;

    // Reads `region` of an RGBA frame (see ZotScreenTextPrep::Prepare).
    Result Read(const uint8_t* pixels, int width, int height, int pitch, ZotScreenTextPrep::Rect region = {});
    // Reads a prepared picture.
    Result Read(const ZotScreenTextPrep::Image& image);
    // Loads the engines now (a reading does it when needed); false with
    // `error` when they cannot be.
    bool Load(std::string& error);
    // Ends the engines and frees their recognition data; the next reading
    // loads them again. Call it before the program's statics are destroyed
    // when this object is one of them (the engine library's own cache goes
    // with them).
    void Unload();

    // The folder holding "eng.traineddata": $TESSDATA_PREFIX (itself or its
    // tessdata folder), then the Debian package's folders. Empty when none.
    static std::string FindLanguageFolder();
    // One engine per processor, from 1 to kMaxWorkers.
    static int DefaultWorkers();
    int Workers() const { return mWorkers; }
    // The engine's output tidied: trailing blanks on each line and blank
    // lines removed, line ends '\n'.
    static std::string Tidy(const std::string& text);

    // A band of rows of a prepared picture read at once: one line of text,
    // or (`lines` > 1) several that touch, read as a block.
    struct Strip {
        int top = 0, bottom = 0;
        int lines = 1;
    };
    // The picture cut into lines of text, top to bottom.
    static std::vector<Strip> Strips(const ZotScreenTextPrep::Image& image);

private:
    // One symbol the engine read: its text and columns in the picture.
    struct Symbol {
        std::string text;
        int left = 0, right = 0;
        bool wordStart = false;
        double Centre() const { return (left + right) / 2.0; }
    };
    // One strip as read: its text and (for a single line) its symbols.
    struct Line {
        std::string text;
        int top = 0, bottom = 0, lines = 1;
        std::vector<Symbol> symbols;
    };

    // Reads one strip of `image` with `api` into `line`; false when the
    // engine failed.
    static bool ReadStrip(tesseract::TessBaseAPI& api, const ZotScreenTextPrep::Image& image,
                          const Strip& strip, Line& line);
    // Makes the readings of a fixed-pitch screen agree with themselves.
    static void MakeConsistent(const ZotScreenTextPrep::Image& image, std::vector<Line>& lines);

    std::string mFolder;
    int mWorkers = 1;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> mApis; // empty, or mWorkers loaded engines
};
