/*
 * Keeps the console as two parallel grids. One is a grid of ASCII cells that the renderer draws;
 * the other holds, per cell, any character beyond ASCII so that Text() can return it whole. Every
 * visible write goes through PutChar, which advances the cursor, wraps at the last column and
 * scrolls through LineFeed when it runs off the last row. Each change stamps the rows it affects
 * with a fresh generation through Touch, so a renderer can compare GetRowGeneration with what it
 * last drew.
 */
#include "sim/ZotSimConsole.h"

#include <algorithm>

// Sizes below 80x25 are raised to the minimum. Every row starts blank at generation 1, the same as
// mGeneration, so the first Touch stamps 2.
ZotSimConsole::ZotSimConsole(int columns, int rows)
    : mColumns(std::max(columns, kMinColumns)), mRows(std::max(rows, kMinRows)),
      mCells(size_t(mRows), std::string(size_t(mColumns), ' ')),
      mWide(size_t(mRows), std::u32string(size_t(mColumns), U'\0')), mRowGen(size_t(mRows), 1) {}

void ZotSimConsole::Touch(int row) {
    // The pre-increment gives the row a stamp higher than any earlier one. `row` must already be
    // in range; nothing checks it.
    mRowGen[size_t(row)] = ++mGeneration;
}

void ZotSimConsole::SetCursor(int x, int y) {
    // Clamping keeps every caller inside the grid, e.g. MoveCursor(-5, 0) at x=2 ends at x=0. An
    // unchanged position touches no row.
    x = std::clamp(x, 0, mColumns - 1);
    y = std::clamp(y, 0, mRows - 1);
    if (x == mCursorX && y == mCursorY)
        return;
    Touch(mCursorY); // the cursor is drawn in its cell
    mCursorX = x;
    mCursorY = y;
    Touch(mCursorY);
}

void ZotSimConsole::LineFeed() {
    if (mCursorY + 1 < mRows) {
        SetCursor(mCursorX, mCursorY + 1);
        return;
    }
    // On the last row the screen scrolls. The top row of both grids is dropped and a blank one
    // appended, and the cursor stays on the last row. Every row's content shifted, so all are
    // touched.
    mCells.erase(mCells.begin());
    mCells.emplace_back(size_t(mColumns), ' ');
    mWide.erase(mWide.begin());
    mWide.emplace_back(size_t(mColumns), U'\0');
    for (int r = 0; r < mRows; ++r)
        Touch(r);
}

void ZotSimConsole::PutCodePoint(char32_t c) {
    if (c < 0x80) {
        PutChar(char(c));
        return;
    }
    // The cell is saved before PutChar, because PutChar advances the cursor and clears that cell's
    // mWide entry. The code point is stored afterwards. Values 0x80-0x9F and above 0x10FFFF stay a
    // plain '?' in Text().
    const int x = mCursorX, y = mCursorY;
    PutChar('?');
    if (c >= 0xA0 && c <= 0x10FFFF)
        mWide[size_t(y)][size_t(x)] = c;
}

void ZotSimConsole::PutChar(char c) {
    if (c < 0x20 || c > 0x7E)
        c = '?';
    mCells[size_t(mCursorY)][size_t(mCursorX)] = c;
    mWide[size_t(mCursorY)][size_t(mCursorX)] = 0;
    Touch(mCursorY);
    // At the last column the cursor wraps to column 0 of the next row, scrolling if it is the
    // last.
    if (mCursorX + 1 < mColumns) {
        SetCursor(mCursorX + 1, mCursorY);
    } else {
        SetCursor(0, mCursorY);
        LineFeed();
    }
}

void ZotSimConsole::Enter() {
    SetCursor(0, mCursorY);
    LineFeed();
}

void ZotSimConsole::Backspace() {
    // At column 0 backspace goes to the last column of the row above. At (0,0) it does nothing.
    // The cell it lands on is erased.
    if (mCursorX > 0)
        SetCursor(mCursorX - 1, mCursorY);
    else if (mCursorY > 0)
        SetCursor(mColumns - 1, mCursorY - 1);
    else
        return;
    mCells[size_t(mCursorY)][size_t(mCursorX)] = ' ';
    mWide[size_t(mCursorY)][size_t(mCursorX)] = 0;
    Touch(mCursorY);
}

void ZotSimConsole::Tab() {
    // Tab examples: x=3 goes to 8, x=8 to 16, and with 80 columns x=77 stops at 79.
    SetCursor(std::min((mCursorX / 8 + 1) * 8, mColumns - 1), mCursorY);
}

void ZotSimConsole::MoveCursor(int dx, int dy) {
    SetCursor(mCursorX + dx, mCursorY + dy);
}

void ZotSimConsole::End() {
    const std::string& row = mCells[size_t(mCursorY)];
    // End goes one past the last non-blank cell. "ab" gives x=2 and a blank row gives 0. A full
    // row gives mColumns, which SetCursor clamps to the last column.
    const size_t last = row.find_last_not_of(' ');
    SetCursor(last == std::string::npos ? 0 : int(last) + 1, mCursorY);
}

void ZotSimConsole::Clear() {
    for (int r = 0; r < mRows; ++r) {
        mCells[size_t(r)].assign(size_t(mColumns), ' ');
        mWide[size_t(r)].assign(size_t(mColumns), U'\0');
        Touch(r);
    }
    SetCursor(0, 0);
}

std::string ZotSimConsole::Text() const {
    std::vector<std::string> lines;
    for (size_t r = 0; r < mCells.size(); ++r) {
        const std::string& row = mCells[r];
        const size_t last = row.find_last_not_of(' ');
        std::string line;
        // Each row is cut after its last non-blank ASCII cell. A cell with a stored code point is
        // written as UTF-8 in place of its '?'; for example U+00E9 gives 0xC3 0xA9.
        for (size_t x = 0; last != std::string::npos && x <= last; ++x) {
            const char32_t c = mWide[r][x];
            if (c == 0) {
                line += row[x];
            } else if (c < 0x800) {
                line += char(0xC0 | (c >> 6));
                line += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                line += char(0xE0 | (c >> 12));
                line += char(0x80 | ((c >> 6) & 0x3F));
                line += char(0x80 | (c & 0x3F));
            } else {
                line += char(0xF0 | (c >> 18));
                line += char(0x80 | ((c >> 12) & 0x3F));
                line += char(0x80 | ((c >> 6) & 0x3F));
                line += char(0x80 | (c & 0x3F));
            }
        }
        lines.push_back(line);
    }
    // Trailing empty rows are dropped, and every kept row ends with '\n', so a blank screen gives
    // "".
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}
