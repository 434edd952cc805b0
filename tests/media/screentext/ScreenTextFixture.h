/*
 * Builds inputs for the screen-text engine. RenderConsole types text into the simulator's console
 * and renders it through the simulator's frame renderer into YUY2. It then converts that with
 * libyuv into four-byte pixels and notes where the console's cells lie. Normalise and
 * CharacterAccuracy score a reading against the console's own text, and FullScreenText supplies a
 * dense 25-row text to render.
 */
#pragma once
// Frames of the simulated target's console with known text, as tovi-sim's
// camera shows them (same renderer), in RGBA; and the character accuracy of
// a reading against the text.
#include "media/screentext/ZotScreenTextPrep.h"
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimFrameRenderer.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <string>
#include <vector>

struct ConsoleFrame {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ZotScreenTextPrep::Rect console; // the console's cells
    std::string text;                // what the console holds
};

// Newlines become Enter presses; every other character is typed as is.
inline ConsoleFrame RenderConsole(int width, int height, const std::string& text) {
    ZotSimConsole console;
    for (char c : text) {
        if (c == '\n')
            console.Enter();
        else
            console.PutChar(c);
    }
    ZotSimFrameRenderer renderer;
    ConsoleFrame f;
    // If the renderer rejects the size, the frame comes back empty with width 0.
    if (!renderer.Configure(width, height, 1, console, "target"))
        return f;
    renderer.UpdateConsole(console);
    std::vector<uint8_t> yuy2(size_t(width) * size_t(height) * 2);
    renderer.RenderFrame(yuy2.data(), 0, 1, width - 1, height - 1);
    f.width = width;
    f.height = height;
    f.rgba.resize(size_t(width) * size_t(height) * 4);
    libyuv::YUY2ToARGB(yuy2.data(), width * 2, f.rgba.data(), width * 4, width, height);
    // Runs from the left edge of column 0 to the left edge of the column past the last, and
    // likewise for rows.
    f.console = {renderer.CellX(0), renderer.CellY(0),
                 renderer.CellX(console.GetColumns()) - renderer.CellX(0),
                 renderer.CellY(console.GetRows()) - renderer.CellY(0)};
    // The console's own text, which may differ from `text`, is what readings are scored against.
    f.text = console.Text();
    return f;
}

// Blank lines dropped and runs of blanks made one: the engine is not asked
// to count spaces.
inline std::string Normalise(const std::string& text) {
    // For example, "  a  b \n\n c" becomes "a b\nc": leading blanks and the empty line go, the
    // inner run becomes one space, and trailing newlines are removed.
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (c == '\n') {
            if (!out.empty() && out.back() != '\n')
                out += '\n';
            blank = false;
            continue;
        }
        if (blank && !out.empty() && out.back() != '\n')
            out += ' ';
        blank = false;
        out += c;
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// 1 - (edit distance / length of the expected text), both normalised.
inline double CharacterAccuracy(const std::string& expected, const std::string& read) {
    std::string a = Normalise(expected), b = Normalise(read);
    // An empty expected text scores 1 only if the reading is empty too.
    if (a.empty())
        return b.empty() ? 1.0 : 0.0;
    // Edit distance with two rolling rows. For "abcd" read as "abxd" the distance is 1, giving 1 -
    // 1/4 = 0.75.
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    // Clamped at 0 when the distance exceeds the expected length, as with a much longer reading.
    return std::max(0.0, 1.0 - double(prev[b.size()]) / double(a.size()));
}

// A full 80 x 25 console of mixed text: words, digits, punctuation.
inline std::string FullScreenText() {
    static const char* kLines[] = {
        "Linux version 6.1.0-13-amd64 (debian-kernel@lists.debian.org) #1 SMP",
        "[    0.000000] BIOS-e820: [mem 0x0000000000000000-0x000000000009fbff] usable",
        "ERROR: disk /dev/sda1 failed the check (code 0x1F); press F2 to continue.",
        "Serial number: ZT-4471-B9Q8, asset tag 55310, rack 12/C.",
        "root@target:~# uname -a && echo \"done\"; ls -l /etc | head -n 3",
        "total 1288 -rw-r--r-- 1 root root 3040 May 25 2023 adduser.conf",
        "The quick brown fox jumps over the lazy dog. 1234567890",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG? <tag> [x] {y} (z)",
        "a+b=c; 50% of $20 is $10 & 7*6=42, path C:\\Windows\\System32",
        "Temperature: 42C   Fan: 1200 rpm   Voltage: 12.05V   Status: OK",
    };
    std::string text;
    // Row r takes line r mod 10, so the ten lines repeat over 25 rows, with no newline after the
    // last.
    for (int row = 0; row < 25; ++row) {
        if (row)
            text += '\n';
        text += kLines[row % (sizeof kLines / sizeof *kLines)];
    }
    return text;
}
