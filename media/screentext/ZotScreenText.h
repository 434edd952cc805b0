#pragma once
#include "media/screentext/ZotScreenTextPrep.h"

#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Reads the text of a picture with the Tesseract engine. The engine and
// its language data are loaded on first use and kept; one object serves
// one thread at a time.
class ZotScreenText {
public:
    struct Result {
        bool ok = false;
        std::string text;  // lines joined by '\n', trailing blanks and blank lines removed
        std::string error; // what went wrong, for the user
    };

    // `languageFolder` empty: found with FindLanguageFolder on first use.
    explicit ZotScreenText(std::string languageFolder = {});
    ~ZotScreenText();
    ZotScreenText(const ZotScreenText&) = delete;
    ZotScreenText& operator=(const ZotScreenText&) = delete;

    // Reads `region` of an RGBA frame (see ZotScreenTextPrep::Prepare).
    Result Read(const uint8_t* pixels, int width, int height, int pitch, ZotScreenTextPrep::Rect region = {});
    // Reads a prepared picture.
    Result Read(const ZotScreenTextPrep::Image& image);
    // Ends the engine and frees its recognition data; the next reading
    // loads them again. Call it before the program's statics are destroyed
    // when this object is one of them (the engine library's own cache goes
    // with them).
    void Unload();

    // The folder holding "eng.traineddata": $TESSDATA_PREFIX (itself or its
    // tessdata folder), then the Debian package's folders. Empty when none.
    static std::string FindLanguageFolder();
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

    bool Load(std::string& error);
    // Makes the readings of a fixed-pitch screen agree with themselves.
    static void MakeConsistent(const ZotScreenTextPrep::Image& image, std::vector<Line>& lines);

    std::string mFolder;
    std::unique_ptr<tesseract::TessBaseAPI> mApi;
};
