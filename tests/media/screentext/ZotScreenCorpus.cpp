/*
 * Renders a corpus of synthetic screens into opaque RGBA pictures in a chosen video mode, each
 * with the exact text it shows: a shell, a rescue prompt, a firmware setup, a boot menu, a kernel
 * log and an installer. Render looks a screen up by name, checks the mode, fills the picture with
 * opaque black, and hands the screen's painter a Canvas over those pixels. Most painters fill a
 * Grid of cells and draw it with either a gzip-compressed PSF console font read through zlib or an
 * outline font rendered anti-aliased by FreeType; the expected text comes from Grid::Text. The
 * installer places proportional text runs directly and builds its text from them.
 */
#include "ZotScreenCorpus.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

namespace {
// Fixed system font paths; a missing file makes the painter that needs it fail with an error
// naming the path.
constexpr const char* kConsoleFonts = "/usr/share/consolefonts/";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
constexpr Rgb kBlack{0, 0, 0}, kGrey{170, 170, 170}, kWhite{255, 255, 255}, kBlue{0, 0, 170},
    kNavy{0, 0, 128}, kYellow{255, 255, 85}, kCyan{85, 255, 255}, kLightBlue{85, 85, 255},
    kGreen{85, 255, 85}, kLightGrey{192, 192, 192}, kRed{255, 85, 85};

// Line drawing and block characters are not text.
bool IsDrawing(char32_t c) {
    // Box drawing and block elements; Grid::Text writes these as spaces, so the expected text
    // holds only readable characters.
    return c >= 0x2500 && c <= 0x259f;
}

// One, two or three UTF-8 bytes chosen by range, covering code points below U+10000; for example
// U+2550 becomes E2 95 90.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

std::u32string Widen(std::string_view s) {
    return std::u32string(s.begin(), s.end()); // the texts are ASCII
}

// Draws into a picture it does not own; rgba must hold width x height four-byte pixels for as long
// as the canvas is used.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t>* rgba = nullptr;

    void Fill(int x0, int y0, int x1, int y1, Rgb c) {
        // Clipped to the picture with exclusive end coordinates, and every written pixel gets
        // alpha 255.
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = rgba->data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
            }
    }
    // `alpha` of `c` over what is there.
    void Blend(int x, int y, Rgb c, int alpha) {
        // Points outside the picture and zero coverage are skipped; the alpha byte is left as it
        // is.
        if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0)
            return;
        uint8_t* p = rgba->data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        // A rounded linear mix: grey 170 at alpha 128 over black gives (170 x 128 + 127) / 255 =
        // 85.
        auto mix = [&](uint8_t& d, uint8_t s) { d = uint8_t((d * (255 - alpha) + s * alpha + 127) / 255); };
        mix(p[0], c.r), mix(p[1], c.g), mix(p[2], c.b);
    }
};

// A console font (PSF 1 or 2, gzip-compressed as Debian ships them).
class PsfFont {
public:
    // Cell size in pixels, set by Load.
    int width = 0, height = 0;

    bool Load(const std::string& path, std::string& error) {
        std::vector<uint8_t> data;
        // The whole file is read through zlib into memory in 64 KiB chunks before any parsing.
        gzFile file = gzopen(path.c_str(), "rb");
        if (!file) {
            error = path + ": not found (package console-setup-linux)";
            return false;
        }
        uint8_t buffer[65536];
        for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;)
            data.insert(data.end(), buffer, buffer + n);
        gzclose(file);
        size_t glyphs = 0, header = 0;
        bool table = false, utf8 = false;
        auto u32 = [&](size_t at) {
            return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                   uint32_t(data[at + 3]) << 24;
        };
        // PSF 1 header: four bytes, and glyphs are always 8 wide. Mode bit 0 doubles the glyph
        // count to 512, and bits 1 or 2 announce a Unicode table.
        if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
            glyphs = (data[2] & 1) ? 512 : 256;
            table = (data[2] & 6) != 0;
            width = 8, height = data[3], header = 4;
        } else if (data.size() >= 32 && u32(0) == 0x864ab572) {
            header = u32(8), table = u32(12) & 1, utf8 = true;
            glyphs = u32(16), height = int(u32(24)), width = int(u32(28));
        } else {
            error = path + ": not a PSF font";
            return false;
        }
        // Rows are padded to whole bytes: a 10-wide glyph takes 2 bytes a row, so 20 rows make 40
        // bytes.
        mRowBytes = size_t(width + 7) / 8;
        mGlyphBytes = mRowBytes * size_t(height);
        // Refuses a zero size or a glyph block that runs past the data.
        if (width <= 0 || height <= 0 || header + glyphs * mGlyphBytes > data.size()) {
            error = path + ": truncated";
            return false;
        }
        mBits.assign(data.begin() + long(header), data.begin() + long(header + glyphs * mGlyphBytes));
        size_t at = header + glyphs * mGlyphBytes;
        // One table entry per glyph, in glyph order: code points up to the entry's terminator.
        // Anything after the sequence marker is a combining sequence and is skipped. A code point
        // listed for two glyphs keeps the first, since emplace does not replace.
        for (size_t g = 0; table && g < glyphs && at < data.size(); ++g) {
            bool sequence = false;
            if (utf8) {
                while (at < data.size() && data[at] != 0xff) {
                    if (data[at] == 0xfe) {
                        sequence = true, ++at;
                        continue;
                    }
                    char32_t c = data[at];
                    // The lead byte gives the number of continuation bytes and its mask keeps the
                    // payload bits; each continuation byte adds six more bits.
                    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
                    c &= more == 3 ? 0x07 : more == 2 ? 0x0f : more == 1 ? 0x1f : 0x7f;
                    for (++at; more-- > 0 && at < data.size(); ++at)
                        c = (c << 6) | (data[at] & 0x3f);
                    if (!sequence)
                        mMap.emplace(c, int(g));
                }
                // Steps over the entry's 0xff terminator.
                ++at;
            } else {
                while (at + 1 < data.size()) {
                    // 16-bit little-endian code points; 0xffff ends the glyph's entry and 0xfffe
                    // starts its sequences.
                    char32_t c = char32_t(data[at] | data[at + 1] << 8);
                    at += 2;
                    if (c == 0xffff)
                        break;
                    if (c == 0xfffe)
                        sequence = true;
                    else if (!sequence)
                        mMap.emplace(c, int(g));
                }
            }
        }
        return true;
    }
    // Unmapped characters draw as '?', or as glyph c & 0xff when '?' has no entry either. Bits are
    // stored most significant first, so x 0 is bit 7 of the row's first byte. x and y must lie
    // inside the cell.
    bool Pixel(char32_t c, int x, int y) const {
        auto found = mMap.find(c);
        if (found == mMap.end())
            found = mMap.find(U'?');
        size_t glyph = found == mMap.end() ? size_t(c & 0xff) : size_t(found->second);
        const uint8_t* row = mBits.data() + glyph * mGlyphBytes + size_t(y) * mRowBytes;
        return (row[x / 8] >> (7 - x % 8)) & 1;
    }

private:
    size_t mRowBytes = 1, mGlyphBytes = 0;
    std::vector<uint8_t> mBits;
    std::map<char32_t, int> mMap;
};

// An outline font drawn anti-aliased through FreeType, glyphs placed at
// sub-pixel positions (hinted vertically only, as desktop renderers do).
class FtFont {
public:
    // Unhinted advance of 'M' in pixels, used as a monospace cell width; it is fractional, so
    // cells fall at sub-pixel positions.
    double advance = 0; // of a monospace font's cell
    int ascender = 0, lineHeight = 0;

    // The face is released before the library that created it.
    ~FtFont() {
        if (mFace)
            FT_Done_Face(mFace);
        if (mLibrary)
            FT_Done_FreeType(mLibrary);
    }
    bool Load(const std::string& path, int pixels, std::string& error) {
        if (FT_Init_FreeType(&mLibrary) != 0 || FT_New_Face(mLibrary, path.c_str(), 0, &mFace) != 0) {
            error = path + ": cannot be loaded (packages fonts-dejavu-core, fonts-liberation2)";
            return false;
        }
        FT_Set_Pixel_Sizes(mFace, 0, FT_UInt(pixels));
        // Size metrics are 26.6 fixed point, hence the division by 64.
        ascender = int(std::lround(double(mFace->size->metrics.ascender) / 64));
        lineHeight = int(std::lround(double(mFace->size->metrics.height) / 64));
        advance = Advance(U'M');
        return true;
    }
    // Clears any sub-pixel shift left by Draw before measuring. The linear advance is 16.16 fixed
    // point, so 65536 is one pixel, and a character that fails to load advances 0.
    double Advance(char32_t c) {
        FT_Set_Transform(mFace, nullptr, nullptr);
        if (FT_Load_Char(mFace, c, FT_LOAD_NO_HINTING) != 0)
            return 0;
        return double(mFace->glyph->linearHoriAdvance) / 65536.0;
    }
    void Draw(Canvas& canvas, double x, int baseline, char32_t c, Rgb colour) {
        // The fraction of x goes to FreeType as a shift in 1/64 pixel: x = 10.375 draws at pixel
        // 10 shifted by 24/64.
        double whole = std::floor(x);
        FT_Vector delta{FT_Pos(std::lround((x - whole) * 64)), 0};
        FT_Set_Transform(mFace, nullptr, &delta);
        if (FT_Load_Char(mFace, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            return;
        const FT_Bitmap& b = mFace->glyph->bitmap;
        // bitmap_top is measured up from the baseline, so the bitmap's top row is the baseline
        // minus it; each coverage byte is used as the alpha for blending the colour in.
        int left = int(whole) + mFace->glyph->bitmap_left, top = baseline - mFace->glyph->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col)
                canvas.Blend(left + int(col), top + int(row), colour,
                             b.buffer[long(row) * b.pitch + long(col)]);
    }

private:
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
};

// A screen of character cells.
struct Grid {
    // A cell under the cursor is drawn as a solid block of its foreground colour, with no glyph.
    struct Cell {
        char32_t ch = U' ';
        Rgb fg, bg;
        bool cursor = false;
    };
    int cols = 0, rows = 0;
    Rgb fg, bg;
    std::vector<Cell> cells;

    // Every cell starts blank in the grid's default colours.
    Grid(int c, int r, Rgb foreground, Rgb background)
        : cols(c), rows(r), fg(foreground), bg(background), cells(size_t(c * r), Cell{U' ', fg, bg}) {}
    // Row-major and bounds-checked: outside the grid it returns null, so Put silently clips text
    // past the last column or row.
    Cell* At(int r, int c) {
        return r >= 0 && c >= 0 && r < rows && c < cols ? &cells[size_t(r * cols + c)] : nullptr;
    }
    void Put(int r, int c, std::u32string_view s, Rgb f, Rgb b) {
        for (char32_t ch : s) {
            // Writing a cell clears any cursor on it; cells outside the grid are skipped.
            if (Cell* cell = At(r, c++))
                *cell = {ch, f, b, false};
        }
    }
    void Put(int r, int c, std::string_view s, Rgb f, Rgb b) { Put(r, c, Widen(s), f, b); }
    void Put(int r, int c, std::string_view s) { Put(r, c, Widen(s), fg, bg); }
    // Changes only backgrounds, so a highlight bar can be painted before or after its text.
    void Paint(int r, int c0, int c1, Rgb b) {
        for (int c = c0; c < c1; ++c)
            if (Cell* cell = At(r, c))
                cell->bg = b;
    }
    // Rows r0 and r1 and columns c0 and c1 are inclusive; edges are drawn first and corners last.
    // twin picks double lines.
    void Box(int r0, int c0, int r1, int c1, bool twin, Rgb f, Rgb b) {
        const char32_t h = twin ? U'\u2550' : U'\u2500', v = twin ? U'\u2551' : U'\u2502';
        for (int c = c0 + 1; c < c1; ++c)
            Put(r0, c, std::u32string(1, h), f, b), Put(r1, c, std::u32string(1, h), f, b);
        for (int r = r0 + 1; r < r1; ++r)
            Put(r, c0, std::u32string(1, v), f, b), Put(r, c1, std::u32string(1, v), f, b);
        Put(r0, c0, std::u32string(1, twin ? U'\u2554' : U'\u250c'), f, b);
        Put(r0, c1, std::u32string(1, twin ? U'\u2557' : U'\u2510'), f, b);
        Put(r1, c0, std::u32string(1, twin ? U'\u255a' : U'\u2514'), f, b);
        Put(r1, c1, std::u32string(1, twin ? U'\u255d' : U'\u2518'), f, b);
    }
    // Each row has drawing characters turned to spaces and trailing spaces trimmed, then ends with
    // a newline. An empty row therefore yields an empty line, and a box's right edge adds no
    // trailing blanks.
    std::string Text() const {
        std::string out;
        for (int r = 0; r < rows; ++r) {
            std::string line;
            for (int c = 0; c < cols; ++c) {
                char32_t ch = cells[size_t(r * cols + c)].ch;
                AppendUtf8(line, IsDrawing(ch) ? U' ' : ch);
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += line + "\n";
        }
        return out;
    }
};

void DrawGrid(const Grid& g, PsfFont& font, int scale, int ox, int oy, Canvas& canvas) {
    // Each font pixel becomes a scale x scale block: with an 8 x 16 font and scale 2, a cell is 16
    // x 32.
    const int cw = font.width * scale, ch = font.height * scale;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            const Grid::Cell& cell = g.cells[size_t(r * g.cols + c)];
            int x = ox + c * cw, y = oy + r * ch;
            // Cursor cells are solid foreground, and spaces need only the background.
            canvas.Fill(x, y, x + cw, y + ch, cell.cursor ? cell.fg : cell.bg);
            if (cell.cursor || cell.ch == U' ')
                continue;
            for (int fy = 0; fy < font.height; ++fy)
                for (int fx = 0; fx < font.width; ++fx)
                    if (font.Pixel(cell.ch, fx, fy))
                        canvas.Fill(x + fx * scale, y + fy * scale, x + (fx + 1) * scale,
                                    y + (fy + 1) * scale, cell.fg);
        }
}

void DrawGrid(const Grid& g, FtFont& font, double ox, int oy, Canvas& canvas) {
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            const Grid::Cell& cell = g.cells[size_t(r * g.cols + c)];
            // Cell edges are rounded from fractional positions, so neighbouring cells share an
            // edge with no gap or overlap.
            int x0 = int(std::lround(ox + c * font.advance)),
                x1 = int(std::lround(ox + (c + 1) * font.advance));
            int y = oy + r * font.lineHeight;
            canvas.Fill(x0, y, x1, y + font.lineHeight, cell.cursor ? cell.fg : cell.bg);
        }
    // Glyphs are drawn in a second pass, after every background. An anti-aliased glyph at a
    // sub-pixel position can spill into the next cell, whose background fill would otherwise wipe
    // it.
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            const Grid::Cell& cell = g.cells[size_t(r * g.cols + c)];
            if (!cell.cursor && cell.ch != U' ')
                font.Draw(canvas, ox + c * font.advance, oy + r * font.lineHeight + font.ascender, cell.ch,
                          cell.fg);
        }
}

// Returns the loaded path, or empty on failure; painters treat an empty p.font as failure, with
// `error` set by Load.
std::string ConsoleFont(const std::string& name, PsfFont& font, std::string& error) {
    std::string path = std::string(kConsoleFonts) + name + ".psf.gz";
    return font.Load(path, error) ? path : std::string();
}

// Font size a target uses in a mode: bigger on a large screen.
int PixelSize(int height, int small, int large) {
    // From 1000 lines up the large size, from 720 the small size plus 2, below that the small
    // size: for (16, 24), 1080 gives 24 and 768 gives 18.
    return height >= 1000 ? large : height >= 720 ? small + 2 : small;
}

// --- The screens -----------------------------------------------------------

// A shell on the Linux console in the VGA font (8x16; 16x32 on a large
// screen), with coloured listings and a block cursor.
bool ShellOnVgaFont(ZotScreenCorpus::Picture& p, Canvas& canvas, std::string& error) {
    PsfFont font;
    p.font = ConsoleFont(p.width >= 1600 ? "Uni2-VGA32x16" : "Uni2-VGA16", font, error);
    if (p.font.empty())
        return false;
    // As many whole cells as fit; any remainder at the right and bottom stays black.
    Grid g(p.width / font.width, p.height / font.height, kGrey, kBlack);
    static const char* kLines[] = {
        "Debian GNU/Linux 12 rackhost tty1",
        "",
        "rackhost login: operator",
        "Password:",
        "Linux rackhost 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 x86_64",
        "Last login: Tue Mar  5 08:12:44 CET 2024 on tty1",
        "operator@rackhost:~$ df -h / /boot/efi",
        "Filesystem      Size  Used Avail Use% Mounted on",
        "/dev/nvme0n1p2  915G  212G  657G  25% /",
        "/dev/nvme0n1p1  511M  5.9M  506M   2% /boot/efi",
        "operator@rackhost:~$ ip -br addr",
        "lo        UNKNOWN  127.0.0.1/8 ::1/128",
        "enp3s0    UP       192.168.10.42/24 fe80::5a47:caff:fe1b:9e0d/64",
        "operator@rackhost:~$ free -m",
        "        total    used    free  shared  buff/cache  available",
        "Mem:    31873    4120   22907     211        5210      27753",
        "Swap:    8191       0    8191",
        "operator@rackhost:~$ ls -F /srv",
    };
    int row = 0;
    for (const char* line : kLines)
        g.Put(row++, 0, line);
    // ls in colour: folders blue, programs green, links cyan.
    g.Put(row, 0, "backup/", kLightBlue, kBlack);
    g.Put(row, 10, "deploy.sh*", kGreen, kBlack);
    g.Put(row, 23, "logs@", kCyan, kBlack);
    g.Put(row, 31, "README.txt");
    // The row advances only after the last name, so all five names share one row at fixed columns.
    g.Put(row++, 44, "www/", kLightBlue, kBlack);
    g.Put(row++, 0, "operator@rackhost:~$ sudo systemctl restart nginx");
    g.Put(row++, 0, "Job for nginx.service failed because the control process exited with error code.", kRed,
          kBlack);
    g.Put(row, 0, "operator@rackhost:~$ ");
    // The cursor sits right after the 21-character prompt on row 21, so the grid needs at least 22
    // rows and columns.
    g.At(row, 21)->cursor = true;
    DrawGrid(g, font, 1, 0, 0, canvas);
    // The cursor cell and the prompt's trailing space are trimmed, so the last line ends at the
    // prompt's last visible character.
    p.text = g.Text();
    return true;
}

// A boot loader's rescue prompt in an anti-aliased monospace, grey on black.
bool RescuePrompt(ZotScreenCorpus::Picture& p, Canvas& canvas, std::string& error) {
    FtFont font;
    p.font = kLiberationMono;
    if (!font.Load(p.font, PixelSize(p.height, 16, 24), error))
        return false;
    // Columns are the whole number of fractional-width cells that fit; DrawGrid starts at x 0 with
    // no centring.
    Grid g(int(p.width / font.advance), p.height / font.lineHeight, kGrey, kBlack);
    static const char* kLines[] = {
        "GRUB loading.",
        "Welcome to GRUB!",
        "",
        "error: no such partition.",
        "Entering rescue mode...",
        "grub rescue> ls",
        "(hd0) (hd0,msdos1) (hd0,msdos2) (hd1) (hd1,gpt1) (hd1,gpt2) (hd1,gpt3)",
        "grub rescue> set",
        "cmdpath=(hd0)",
        "prefix=(hd0,msdos1)/boot/grub",
        "root=hd0,msdos1",
        "grub rescue> ls (hd1,gpt2)/",
        "lost+found/ boot/ etc/ home/ usr/ var/ vmlinuz initrd.img",
        "grub rescue> search --no-floppy --fs-uuid --set=root 7e0d99c1-4b2a-41f3-9c6e-5d12f4b7a0e8",
        "grub rescue> set prefix=(hd1,gpt2)/boot/grub",
        "grub rescue> insmod normal",
        "error: file `/boot/grub/x86_64-efi/normal.mod' not found.",
        "grub rescue> ls (hd1,gpt2)/boot/grub/",
        "fonts/ grubenv x86_64-efi/ locale/ unicode.pf2 grub.cfg",
        "grub rescue> echo loading the kernel took some time",
        "loading the kernel took some time",
        "grub rescue> ",
    };
    int row = 0;
    for (const char* line : kLines)
        g.Put(row++, 0, line);
    // The loop leaves row one past the last line; column 13 is just after the 13-character prompt.
    g.At(row - 1, 13)->cursor = true;
    DrawGrid(g, font, 0.0, 0, canvas);
    p.text = g.Text();
    return true;
}

// A firmware setup screen in the VGA font: light text on blue, a box of
// line characters split in two panes, a tab bar, one highlighted row,
// values in other colours.
bool FirmwareSetup(ZotScreenCorpus::Picture& p, Canvas& canvas, std::string& error) {
    PsfFont font;
    p.font = ConsoleFont("Uni2-VGA16", font, error);
    if (p.font.empty())
        return false;
    // On modes of 1000 lines or more every font pixel is doubled, and the grid is sized in these
    // scaled cells.
    const int scale = p.height >= 1000 ? 2 : 1;
    Grid g(p.width / (font.width * scale), p.height / (font.height * scale), kGrey, kBlue);
    // The right third holds help text: 128 columns put the divider at column 85.
    const int cols = g.cols, rows = g.rows, split = cols * 2 / 3;
    std::string title = "Larkspur Firmware Setup Utility - Copyright (C) 2024 Larkspur Systems Ltd.";
    g.Put(0, (cols - int(title.size())) / 2, title, kWhite, kBlue);
    g.Paint(1, 0, cols, kGrey);
    // Tabs start at column 2, and each is followed by its length plus 4 columns; the selected tab
    // has its colours swapped.
    int tab = 2;
    for (const char* name : {"Main", "Advanced", "Boot", "Security", "Save & Exit"}) {
        bool selected = std::string(name) == "Advanced";
        g.Put(1, tab, name, selected ? kWhite : kBlue, selected ? kBlue : kGrey);
        tab += int(std::strlen(name)) + 4;
    }
    // Box from row 2 to three rows above the bottom, split by a vertical line at `split` with tee
    // pieces where it meets the box.
    g.Box(2, 0, rows - 3, cols - 1, false, kGrey, kBlue);
    for (int r = 3; r < rows - 3; ++r)
        g.Put(r, split, U"\u2502", kGrey, kBlue);
    g.Put(2, split, U"\u252c", kGrey, kBlue);
    g.Put(rows - 3, split, U"\u2534", kGrey, kBlue);
    struct Item {
        const char* name;
        const char* value;
    };
    static const Item kItems[] = {
        {"CPU Type", "Xeon E-2236 @ 3.40GHz"},
        {"CPU Speed", "3400 MHz"},
        {"Total Memory", "32768 MB (DDR4)"},
        {"", ""},
        {"SATA Mode", "[AHCI]"},
        {"Boot Mode", "[UEFI]"},
        {"Secure Boot", "[Enabled]"},
        {"Wake on LAN", "[Disabled]"},
        {"Fan Profile", "[Balanced]"},
        {"Power Loss", "[Last State]"},
        {"Serial Redirection", "[COM1 115200 8N1]"},
        {"System Date", "[Tue 03/05/2024]"},
        {"System Time", "[08:14:27]"},
    };
    // Index 7 lands on row 11, since items start at row 4, and is drawn with swapped colours
    // across the left pane. Values start 2 columns past the middle of the pane.
    const int highlighted = 7, valueAt = 2 + split / 2;
    int row = 4;
    for (size_t i = 0; i < sizeof kItems / sizeof *kItems; ++i, ++row) {
        const Item& item = kItems[i];
        if (int(i) == highlighted) {
            g.Paint(row, 1, split, kGrey);
            g.Put(row, 3, item.name, kBlue, kGrey);
            g.Put(row, valueAt, item.value, kBlack, kGrey);
        } else {
            g.Put(row, 3, item.name, kWhite, kBlue);
            // The first three values are grey; the settings after the empty item are yellow.
            g.Put(row, valueAt, item.value, i < 3 ? kGrey : kYellow, kBlue);
        }
    }
    static const char* kHelp[] = {"Wakes the system when a",
                                  "magic packet arrives on",
                                  "the onboard network port.",
                                  "",
                                  "<> Select Screen",
                                  "^v Select Item",
                                  "Enter: Select",
                                  "+/-: Change Value",
                                  "F1: General Help",
                                  "F9: Optimized Defaults",
                                  "F10: Save & Exit",
                                  "ESC: Exit"};
    row = 4;
    for (const char* line : kHelp)
        g.Put(row++, split + 2, line, kCyan, kBlue);
    std::string version = "Version 2.21.1278. Copyright (C) 2024 Larkspur Systems Ltd.";
    g.Put(rows - 2, (cols - int(version.size())) / 2, version, kGrey, kBlue);
    // The grid is centred: width or height left over from whole cells is split evenly on both
    // sides.
    DrawGrid(g, font, scale, (p.width - g.cols * font.width * scale) / 2,
             (p.height - g.rows * font.height * scale) / 2, canvas);
    p.text = g.Text();
    return true;
}

// A boot loader's menu in an anti-aliased monospace: a box of line
// characters, the chosen entry highlighted, the help below.
bool BootMenu(ZotScreenCorpus::Picture& p, Canvas& canvas, std::string& error) {
    FtFont font;
    p.font = kDejaVuMono;
    if (!font.Load(p.font, PixelSize(p.height, 16, 24), error))
        return false;
    Grid g(int(p.width / font.advance), p.height / font.lineHeight, kGrey, kBlack);
    // The box's right edge stops at column 78 on wide modes, and 3 columns before the grid's edge
    // on narrow ones.
    const int left = 2, right = std::min(g.cols - 3, 78), top = 3;
    // Centred using 33, the heading's length.
    g.Put(1, (g.cols - 33) / 2, "GNU GRUB  version 2.06-13+deb12u1");
    g.Box(top - 1, left, top + 9, right, false, kGrey, kBlack);
    static const char* kEntries[] = {
        "*Debian GNU/Linux", "Advanced options for Debian GNU/Linux", "Memory test (memtest86+x64.efi)",
        "Memory test (memtest86+x64.efi, serial console)", "UEFI Firmware Settings"};
    int row = top;
    for (const char* entry : kEntries) {
        // The first entry is the chosen one: its row is painted from inside the left edge up to
        // the box's right edge, and its text colours are swapped.
        bool chosen = row == top;
        if (chosen)
            g.Paint(row, left + 1, right, kGrey);
        // Entries without a leading star start one column further right, so all names line up
        // after the star's column.
        g.Put(row++, left + 1 + (entry[0] == '*' ? 0 : 1), entry, chosen ? kBlack : kGrey,
              chosen ? kGrey : kBlack);
    }
    static const char* kHelp[] = {"Use the up and down keys to select which entry is highlighted.",
                                  "Press enter to boot the selected OS, `e' to edit the commands",
                                  "before booting or `c' for a command-line."};
    // Help starts two rows below the box, which ends at row 12; the countdown line follows after
    // one blank row.
    row = top + 11;
    for (const char* line : kHelp)
        g.Put(row++, left + 5, line);
    g.Put(row + 1, left + 2, "The highlighted entry will be executed automatically in 5s.");
    DrawGrid(g, font, 0.0, 0, canvas);
    p.text = g.Text();
    return true;
}

// The kernel's log on the console in Terminus, as dense as it comes: every
// row full of time stamps, addresses and punctuation.
bool KernelLog(ZotScreenCorpus::Picture& p, Canvas& canvas, std::string& error) {
    PsfFont font;
    // The font is picked by mode: large screens, 720-line modes at least 1280 wide, and all others
    // each get their own console font.
    p.font = ConsoleFont(p.height >= 1000                     ? "Uni2-Terminus32x16"
                         : p.height >= 720 && p.width >= 1280 ? "Uni2-Terminus20x10"
                                                              : "Uni2-Terminus16",
                         font, error);
    if (p.font.empty())
        return false;
    Grid g(p.width / font.width, p.height / font.height, kGrey, kBlack);
    static const char* kLog[] = {
        "[    0.000000] Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) (gcc-12 (Debian "
        "12.2.0-14)",
        "[    0.000000] Command line: BOOT_IMAGE=/boot/vmlinuz-6.1.0-18-amd64 root=UUID=7e0d99c1 ro quiet",
        "[    0.000000] BIOS-provided physical RAM map:",
        "[    0.000000] BIOS-e820: [mem 0x0000000000000000-0x000000000009efff] usable",
        "[    0.000000] BIOS-e820: [mem 0x000000000009f000-0x00000000000fffff] reserved",
        "[    0.000000] BIOS-e820: [mem 0x0000000000100000-0x000000007a5c0fff] usable",
        "[    0.000000] BIOS-e820: [mem 0x000000007a5c1000-0x000000007b2fefff] reserved",
        "[    0.000000] NX (Execute Disable) protection: active",
        "[    0.000000] SMBIOS 3.3.0 present.",
        "[    0.000000] DMI: Larkspur LS-2236/LS-2236, BIOS 2.21.1278 03/05/2024",
        "[    0.000000] tsc: Detected 3400.000 MHz processor",
        "[    0.004512] e820: update [mem 0x00000000-0x00000fff] usable ==> reserved",
        "[    0.011037] ACPI: RSDP 0x00000000000F05B0 000024 (v02 LARKSP)",
        "[    0.011049] ACPI: XSDT 0x000000007AE8F0A8 0000D4 (v01 LARKSP LS-2236  01072009 AMI  00010013)",
        "[    0.011102] ACPI: FACP 0x000000007AEBE5C8 000114 (v06 LARKSP LS-2236  01072009 AMI  00010013)",
        "[    0.038455] Zone ranges:",
        "[    0.038456]   DMA      [mem 0x0000000000001000-0x0000000000ffffff]",
        "[    0.038458]   DMA32    [mem 0x0000000001000000-0x00000000ffffffff]",
        "[    0.038460]   Normal   [mem 0x0000000100000000-0x000000087fffffff]",
        "[    0.112398] Kernel command line: BOOT_IMAGE=/boot/vmlinuz-6.1.0-18-amd64 ro quiet",
        "[    0.245316] Memory: 32518660K/33398392K available (14343K kernel code, 2331K rwdata)",
        "[    0.310927] SLUB: HWalign=64, Order=0-3, MinObjects=0, CPUs=12, Nodes=1",
        "[    0.498812] smpboot: CPU0: Intel(R) Xeon(R) E-2236 CPU @ 3.40GHz (family: 0x6, model: 0x9e)",
        "[    0.521470] smp: Brought up 1 node, 12 CPUs",
        "[    0.611905] PCI: Using configuration type 1 for base access",
        "[    0.702133] pci 0000:00:1f.6: [8086:15bb] type 00 class 0x020000",
        "[    0.702350] pci 0000:00:1f.6: reg 0x10: [mem 0xa1200000-0xa121ffff]",
        "[    0.915648] clocksource: Switched to clocksource tsc-early",
        "[    1.204871] nvme nvme0: pci function 0000:02:00.0",
        "[    1.219930] nvme nvme0: 12/0/0 default/read/poll queues",
        "[    1.224301]  nvme0n1: p1 p2 p3",
        "[    1.318470] e1000e 0000:00:1f.6 eth0: (PCI Express:2.5GT/s:Width x1) 5a:47:ca:1b:9e:0d",
        "[    1.318475] e1000e 0000:00:1f.6 eth0: Intel(R) PRO/1000 Network Connection",
        "[    1.402118] usb 1-4: new high-speed USB device number 2 using xhci_hcd",
        "[    1.553910] usb 1-4: New USB device found, idVendor=1d6b, idProduct=0104, bcdDevice= 1.00",
        "[    1.553915] usb 1-4: Product: Multifunction Composite Gadget",
        "[    1.561207] hid-generic 0003:1D6B:0104.0001: input,hidraw0: USB HID v1.01 Keyboard",
        "[    2.017764] EXT4-fs (nvme0n1p2): mounted filesystem with ordered data mode. Quota mode: none.",
        "[    2.341092] systemd[1]: systemd 252.22-1~deb12u1 running in system mode (+PAM +AUDIT +SELINUX)",
        "[    2.389510] systemd[1]: Hostname set to <rackhost>.",
        "[    3.106634] EXT4-fs (nvme0n1p2): re-mounted. Quota mode: none.",
        "[    3.512877] e1000e 0000:00:1f.6 enp3s0: renamed from eth0",
        "[    4.872209] e1000e 0000:00:1f.6 enp3s0: NIC Link is Up 1000 Mbps Full Duplex, Flow Control: "
        "Rx/Tx",
        "[   12.403318] nvme0n1: I/O Cmd(0x2) @ LBA 1953525128, 8 blocks, I/O Error (sct 0x2 / sc 0x81)",
        "[   12.403350] critical medium error, dev nvme0n1, sector 1953525128 op 0x0:(READ) flags 0x0",
        "[   12.405512] Buffer I/O error on dev nvme0n1p3, logical block 244190641, async page read",
        "[   31.775020] watchdog: BUG: soft lockup - CPU#3 stuck for 22s! [kworker/3:1:118]",
        "[   31.775101] RIP: 0010:native_queued_spin_lock_slowpath+0x62/0x2d0",
        "[   31.775188] Code: 6e f0 0f ba 2f 08 0f 92 c0 0f b6 c0 c1 e0 08 89 c2 8b 07 30 e4 09 d0 a9",
        "[   31.775230] RSP: 0018:ffffb5a1c0a3be28 EFLAGS: 00000202",
    };
    const int count = int(sizeof kLog / sizeof *kLog), shown = std::min(count, g.rows);
    // Each line is cut to the grid width before Put, so the expected text matches exactly what is
    // drawn.
    for (int r = 0; r < shown; ++r)
        g.Put(r, 0, std::string(kLog[count - shown + r]).substr(0, size_t(g.cols)));
    DrawGrid(g, font, 1, 0, 0, canvas);
    p.text = g.Text();
    return true;
}

// An installer's text screen in a proportional font: grey on navy, a rule
// under the title, the chosen partition highlighted, a status bar.
bool InstallerScreen(ZotScreenCorpus::Picture& p, Canvas& canvas, std::string& error) {
    FtFont font;
    p.font = kLiberationSans;
    const int pixels = PixelSize(p.height, 15, 24);
    if (!font.Load(p.font, pixels, error))
        return false;
    // There is no grid: the whole picture is navy and text runs are drawn directly.
    canvas.Fill(0, 0, p.width, p.height, kNavy);
    // Rows are 1.5 and column units 0.55 times the pixel size: at 1080 lines that is 24 px, with
    // rows of 36 and column units of 13.2 pixels.
    const int line = int(std::lround(pixels * 1.5));
    const double column = pixels * 0.55; // where runs start: columns of this width
    struct Run {
        int row;
        double col;
        const char* text;
    };
    static const Run kRuns[] = {
        {1, 2, "Setup"},
        {4, 4, "The following list shows the existing partitions and"},
        {5, 4, "unpartitioned space on this computer."},
        {7, 4, "Use the UP and DOWN ARROW keys to select an item in the list."},
        {9, 8, "-  To set up the system on the selected item, press ENTER."},
        {10, 8, "-  To create a partition in the unpartitioned space, press C."},
        {11, 8, "-  To delete the selected partition, press D."},
        {14, 4, "476940 MB Disk 0 at Id 0 on bus 0 on atapi [MBR]"},
        {16, 8, "C:  Partition1 [NTFS]"},
        {16, 46, "102398 MB (88513 MB free)"},
        {17, 8, "E:  Partition2 [FAT32]"},
        {17, 46, "32765 MB (30100 MB free)"},
        {18, 8, "Unpartitioned space"},
        {18, 46, "341776 MB"},
    };
    // The status bar takes the last whole row: 1080 / 36 - 1 = 29.
    const int highlighted = 16, status = p.height / line - 1;
    // The title's double rule, the highlighted row's bar, the status bar.
    canvas.Fill(int(2 * column), 2 * line + line / 4, int(2 * column + font.Advance(U'S') * 6),
                2 * line + line / 4 + std::max(1, pixels / 12), kLightGrey);
    // Second bar of the title's double rule. Each bar is max(1, pixels / 12) thick with an equal
    // gap between, and six 'S' advances wide: at 24 px the bars cover rows 81-82 and 85-86.
    canvas.Fill(int(2 * column), 2 * line + line / 4 + 2 * std::max(1, pixels / 12),
                int(2 * column + font.Advance(U'S') * 6), 2 * line + line / 4 + 3 * std::max(1, pixels / 12),
                kLightGrey);
    // The highlight bar behind row 16, from column unit 7 to 70.
    canvas.Fill(int(7 * column), highlighted * line, int(70 * column), (highlighted + 1) * line, kLightGrey);
    canvas.Fill(0, status * line, p.width, p.height, kLightGrey);
    std::map<int, std::vector<std::pair<double, std::string>>> rows;
    // A run starts at its column unit and advances by unhinted glyph advances, so letters sit at
    // sub-pixel positions; the baseline roughly centres the ascender in the row. Each drawn run is
    // also recorded under its row for the text.
    auto draw = [&](int row, double col, const std::string& text, Rgb colour) {
        double x = col * column;
        int baseline = row * line + (line + font.ascender) / 2 - 1;
        for (char c : text) {
            font.Draw(canvas, x, baseline, char32_t(c), colour);
            x += font.Advance(char32_t(c));
        }
        rows[row].emplace_back(col, text);
    };
    // The title row is white, the highlighted row navy on its bar, and all other text light grey.
    for (const Run& run : kRuns)
        draw(run.row, run.col, run.text, run.row == 1 ? kWhite : run.row == highlighted ? kNavy : kLightGrey);
    draw(status, 1, "ENTER=Install", kBlack);
    draw(status, 16, "D=Delete Partition", kBlack);
    draw(status, 36, "F3=Quit", kBlack);
    // Rows are taken in order and runs in column order, joined by three spaces: row 16 reads "C:
    // Partition1 [NTFS]   102398 MB (88513 MB free)". Rows without runs leave no blank line.
    for (auto& [row, runs] : rows) {
        std::sort(runs.begin(), runs.end());
        std::string text;
        for (auto& [col, run] : runs)
            text += (text.empty() ? "" : "   ") + run;
        p.text += text + "\n";
    }
    return true;
}

using Painter = bool (*)(ZotScreenCorpus::Picture&, Canvas&, std::string&);
// Name-to-painter table, built once; its order is the order Screens() reports.
const std::vector<std::pair<std::string, Painter>>& Painters() {
    static const std::vector<std::pair<std::string, Painter>> painters = {
        {"vga-shell", ShellOnVgaFont}, {"mono-rescue", RescuePrompt}, {"firmware-setup", FirmwareSetup},
        {"boot-menu", BootMenu},       {"kernel-log", KernelLog},     {"installer", InstallerScreen},
    };
    return painters;
}
} // namespace

const std::vector<std::string>& ZotScreenCorpus::Screens() {
    // Built once from the painter table, so the names and the painters cannot drift apart.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& [name, painter] : Painters())
            v.push_back(name);
        return v;
    }();
    return names;
}

const std::vector<std::pair<int, int>>& ZotScreenCorpus::Modes() {
    static const std::vector<std::pair<int, int>> modes = {{1920, 1080}, {1280, 720}, {1024, 768}};
    return modes;
}

bool ZotScreenCorpus::Render(const std::string& screen, int width, int height, Picture& out,
                             std::string& error) {
    // Reset first, so a failed lookup or mode check returns an empty picture.
    out = Picture{};
    auto found =
        std::find_if(Painters().begin(), Painters().end(), [&](const auto& p) { return p.first == screen; });
    if (found == Painters().end()) {
        error = "no screen named " + screen;
        return false;
    }
    // Accepts modes from 640 x 400 up to 8192 x 8192, inclusive.
    if (width < 640 || height < 400 || width > 8192 || height > 8192) {
        error = "video mode out of range";
        return false;
    }
    out.screen = screen;
    out.width = width;
    out.height = height;
    // Starts opaque black: glyph blending leaves alpha untouched, and screens drawn without a full
    // background rely on this black.
    out.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    for (size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = 255;
    Canvas canvas{width, height, &out.rgba};
    // The canvas points into out.rgba, which painters must not resize. A painter's failure, such
    // as a missing font, is returned with its message.
    return found->second(out, canvas, error);
}
