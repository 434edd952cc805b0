/*
 * Keeps the screen's cells: one byte and one 64-bit attribute word per cell, plus a per-row record
 * of rows known to be erased and with which attributes, the margins, the cursor and the tab stops.
 * Coordinates are 1-based and either absolute or relative to the margin origin (mTop, mLeft). Most
 * editing functions work in relative coordinates and reach the arrays only through fill_rect and
 * copy_rect, which clip every rectangle first. Cursor moves go through set_row and set_col, which
 * clamp to the margins and cancel a pending wrap. The row record lets repeated whole-row erases
 * skip unchanged rows, and rowStatesHold checks it against the cells.
 */
#include "terminal/ScreenState.h"

#include <algorithm>
#include <cstring>

namespace terminal {

namespace {
// Size that reset gives the screen; resize still clamps it to kMinColumns..kMaxColumns and
// kMinRows..kMaxRows.
constexpr uint32_t kResetColumns = 80;
constexpr uint32_t kResetRows = 24;

// A count or coordinate of 0 counts as 1 for most functions below, so CUU(0) moves one row like
// CUU(1).
uint32_t atLeastOne(uint32_t n) {
    return n == 0 ? 1 : n;
}
} // namespace

ScreenState::ScreenState() {
    reset(0);
}

// attrs is stored in the cursor before resize, so it becomes the attributes of every cleared cell
// and the fill recorded for every row. resize runs first because it clamps the old margins and
// cursor against the new size; the margins are then widened to the whole screen.
void ScreenState::reset(uint64_t attrs) {
    mCursor.mAttrs = attrs;
    resize(kResetColumns, kResetRows);
    mTop = 1;
    mBottom = mHeight;
    mLeft = 1;
    mRight = mWidth;
    mCursor.mRow = 1;
    mCursor.mCol = 1;
    mWrapPending = false;
    DECST8C();
}

// Relative rows count from the top margin: with mTop = 5, row 3 becomes 7. The clamp keeps the
// cursor inside mTop..mBottom, and int64_t keeps mTop + row - 1 from wrapping for large rows.
void ScreenState::set_row(uint32_t row, bool absolute) {
    int64_t r = absolute ? int64_t(row) : int64_t(mTop) + row - 1;
    mCursor.mRow = uint32_t(std::clamp<int64_t>(r, mTop, mBottom));
    mWrapPending = false;
}

void ScreenState::set_col(uint32_t col, bool absolute) {
    int64_t c = absolute ? int64_t(col) : int64_t(mLeft) + col - 1;
    mCursor.mCol = uint32_t(std::clamp<int64_t>(c, mLeft, mRight));
    mWrapPending = false;
}

// Offset into mChars and mAttrs, row-major with mWidth cells per row. With mTop = 3 and mLeft = 1,
// relative (1, 1) is absolute (3, 1), offset 2 * mWidth. No bounds check is made.
size_t ScreenState::index(uint32_t row, uint32_t col, bool absolute) const {
    if (!absolute) {
        row += mTop - 1;
        col += mLeft - 1;
    }
    return size_t(row - 1) * mWidth + (col - 1);
}

// mTabs is indexed from the left margin: entry 0 belongs to column mLeft. Columns left of the
// margin or past the vector never hold a stop.
bool ScreenState::tabStop(uint32_t col) const {
    if (col < mLeft)
        return false;
    size_t i = col - mLeft;
    return i < mTabs.size() && mTabs[i] != 0;
}

// Clamps the size, pulls margins and cursor back inside it, then discards the contents: every cell
// becomes a space with the cursor's attributes. Existing tab entries are kept and new ones start
// cleared.
void ScreenState::resize(uint32_t columns, uint32_t rows) {
    mWidth = std::clamp(columns, kMinColumns, kMaxColumns);
    mHeight = std::clamp(rows, kMinRows, kMaxRows);
    // Margins are kept unless they no longer fit; the cursor stays inside them.
    mBottom = std::min(mBottom, mHeight);
    mTop = std::min(mTop, mBottom);
    mRight = std::min(mRight, mWidth);
    // When the right margin moves onto or left of mLeft, mLeft is placed one column before it.
    if (mLeft >= mRight)
        mLeft = mRight - 1;
    mCursor.mRow = std::clamp(mCursor.mRow, mTop, mBottom);
    mCursor.mCol = std::clamp(mCursor.mCol, mLeft, mRight);
    mChars.assign(size_t(mWidth) * mHeight, ' ');
    mAttrs.assign(size_t(mWidth) * mHeight, mCursor.mAttrs);
    // Rows may be recorded Blank here only because every cell was just set to a space with
    // mCursor.mAttrs, which is what rowStatesHold compares.
    mRowState.assign(mHeight, Row::Blank);
    mRowFill.assign(mHeight, mCursor.mAttrs);
    mTabs.resize(mWidth, 0);
}

// Writes byte with the cursor's attributes into an inclusive rectangle. Edges are clipped to 1 and
// to height(absolute)/width(absolute) first, so callers may pass out-of-range or reversed bounds;
// an empty result writes nothing.
void ScreenState::fill_rect(int64_t top, int64_t left, int64_t bottom, int64_t right, uint8_t byte,
                            bool absolute) {
    top = std::max<int64_t>(top, 1);
    left = std::max<int64_t>(left, 1);
    bottom = std::min<int64_t>(bottom, height(absolute));
    right = std::min<int64_t>(right, width(absolute));
    if (top > bottom || left > right)
        return;
    int64_t rowOffset = absolute ? 0 : mTop - 1;
    int64_t colOffset = absolute ? 0 : mLeft - 1;
    size_t count = size_t(right - left + 1);
    // True only when the run spans all mWidth columns, which in relative coordinates needs the
    // left and right margins at the screen edges.
    const bool wholeRows = count == mWidth;
    const bool blanking = wholeRows && byte == ' ';
    const uint64_t fill = mCursor.mAttrs;
    for (int64_t r = top; r <= bottom; ++r) {
        const uint32_t ar = uint32_t(r + rowOffset);
        // A whole-row blank keeps the row record exact, so a row already Blank with the same fill
        // is skipped; any other write goes through touchRow instead of recording a state.
        if (blanking) {
            if (mRowState[ar - 1] == Row::Blank && mRowFill[ar - 1] == fill)
                continue;
            mRowState[ar - 1] = Row::Blank;
            mRowFill[ar - 1] = fill;
        } else {
            touchRow(ar);
        }
        size_t i = size_t(ar - 1) * mWidth + size_t(left + colOffset - 1);
        std::memset(&mChars[i], byte, count);
        std::fill_n(&mAttrs[i], count, fill);
    }
}

// Both corners use the same coordinate space. The source is clipped to the screen and the block
// shrunk to fit at the destination: with 24 rows, copying rows 10..24 to row 20 moves only 5 rows.
// An empty source or a destination past the bottom or right edge does nothing.
void ScreenState::copy_rect(int64_t srcTop, int64_t srcLeft, int64_t srcBottom, int64_t srcRight,
                            int64_t dstTop, int64_t dstLeft, bool absolute) {
    const int64_t limitRows = height(absolute), limitCols = width(absolute);
    srcTop = std::max<int64_t>(srcTop, 1);
    srcLeft = std::max<int64_t>(srcLeft, 1);
    dstTop = std::max<int64_t>(dstTop, 1);
    dstLeft = std::max<int64_t>(dstLeft, 1);
    srcBottom = std::min(srcBottom, limitRows);
    srcRight = std::min(srcRight, limitCols);
    if (srcTop > srcBottom || srcLeft > srcRight || dstTop > limitRows || dstLeft > limitCols)
        return;
    const int64_t rows = std::min(srcBottom - srcTop + 1, limitRows - dstTop + 1);
    const size_t cols = size_t(std::min(srcRight - srcLeft + 1, limitCols - dstLeft + 1));
    const int64_t rowOffset = absolute ? 0 : mTop - 1;
    const int64_t colOffset = absolute ? 0 : mLeft - 1;
    auto at = [&](int64_t r, int64_t c) {
        return size_t(r + rowOffset - 1) * mWidth + size_t(c + colOffset - 1);
    };
    if (cols == mWidth) {
        // Whole screen rows are contiguous: one move for the block, and
        // what is known of the rows moves with them.
        size_t from = at(srcTop, srcLeft), to = at(dstTop, dstLeft), n = size_t(rows) * mWidth;
        std::memmove(&mChars[to], &mChars[from], n);
        std::memmove(&mAttrs[to], &mAttrs[from], n * sizeof(uint64_t));
        // Source rows that are not overwritten keep both their cells and their states, so the
        // record stays consistent.
        const size_t fromRow = size_t(srcTop + rowOffset - 1), toRow = size_t(dstTop + rowOffset - 1);
        std::memmove(&mRowState[toRow], &mRowState[fromRow], size_t(rows) * sizeof(Row));
        std::memmove(&mRowFill[toRow], &mRowFill[fromRow], size_t(rows) * sizeof(uint64_t));
        return;
    }
    // Partial rows cannot carry a row state, so every destination row is touched before its cells
    // change.
    touchRows(uint32_t(dstTop + rowOffset), uint32_t(dstTop + rowOffset + rows - 1));
    // Rows are moved last-first when the destination lies below the source, so
    // an overlapping source is read before it is overwritten; memmove takes
    // care of overlap within a row.
    const bool backwards = dstTop > srcTop;
    for (int64_t k = 0; k < rows; ++k) {
        int64_t i = backwards ? rows - 1 - k : k;
        size_t from = at(srcTop + i, srcLeft), to = at(dstTop + i, dstLeft);
        std::memmove(&mChars[to], &mChars[from], cols);
        std::memmove(&mAttrs[to], &mAttrs[from], cols * sizeof(uint64_t));
    }
}

// Each row not Unknown must hold only spaces whose attributes equal its mRowFill, except that in
// an Unprotected row cells flagged kProtected may hold anything. Also false when the per-row
// vectors lack mHeight entries.
bool ScreenState::rowStatesHold() const {
    if (mRowState.size() != mHeight || mRowFill.size() != mHeight)
        return false;
    for (uint32_t r = 1; r <= mHeight; ++r) {
        const Row state = mRowState[r - 1];
        if (state == Row::Unknown)
            continue;
        const size_t start = size_t(r - 1) * mWidth;
        for (size_t k = start; k < start + mWidth; ++k) {
            if (state == Row::Unprotected && hasFlag(mAttrs[k], kProtected))
                continue;
            if (mChars[k] != ' ' || mAttrs[k] != mRowFill[r - 1])
                return false;
        }
    }
    return true;
}

void ScreenState::touchRows(uint32_t top, uint32_t bottom) {
    for (uint32_t r = top; r <= bottom; ++r)
        touchRow(r);
}

// The saved attributes come back with the position.
void ScreenState::restore_cursor() {
    mCursor = mSaved;
    // The margins or the size may have changed since the cursor was saved.
    mCursor.mRow = std::clamp(mCursor.mRow, mTop, mBottom);
    mCursor.mCol = std::clamp(mCursor.mCol, mLeft, mRight);
    mWrapPending = false;
}

// Completes a wrap deferred by print: left margin, next row, or a one-line scroll of the region
// when already on the bottom margin.
void ScreenState::wrapToNextLine() {
    mWrapPending = false;
    mCursor.mCol = mLeft;
    if (mCursor.mRow < mBottom)
        ++mCursor.mRow;
    else
        SU(1);
}

// At the right margin the cursor stays put; with autowrap the wrap is only marked pending, so the
// next printed byte starts the new line. Without autowrap later bytes overwrite the right margin
// column. In insert mode ICH(1) first shifts the rest of the row right.
void ScreenState::print(uint8_t byte, bool autowrap, bool insert) {
    if (mWrapPending && autowrap)
        wrapToNextLine();
    if (insert)
        ICH(1);
    touchRow(mCursor.mRow);
    size_t i = size_t(mCursor.mRow - 1) * mWidth + (mCursor.mCol - 1);
    mChars[i] = byte;
    mAttrs[i] = mCursor.mAttrs;
    if (mCursor.mCol < mRight)
        ++mCursor.mCol;
    else if (autowrap)
        mWrapPending = true;
}

// Same result as printing byte by byte, but runs that fit before the right margin are copied at
// once. Insert mode goes byte by byte since each needs its own shift. From column 78 with mRight =
// 80, five bytes: three fill 78..80 and set the wrap pending, the next pass wraps and writes two
// at the left margin.
void ScreenState::print(const uint8_t* bytes, size_t count, bool autowrap, bool insert) {
    if (insert) {
        for (size_t k = 0; k < count; ++k)
            print(bytes[k], autowrap, insert);
        return;
    }
    while (count > 0) {
        if (mWrapPending && autowrap)
            wrapToNextLine();
        // At least 1, since the cursor never lies right of mRight.
        size_t room = mRight - mCursor.mCol + 1;
        size_t n = std::min(count, room);
        touchRow(mCursor.mRow);
        size_t i = size_t(mCursor.mRow - 1) * mWidth + (mCursor.mCol - 1);
        std::memcpy(&mChars[i], bytes, n);
        std::fill_n(&mAttrs[i], n, mCursor.mAttrs);
        bytes += n;
        count -= n;
        if (n < room) {
            mCursor.mCol += uint32_t(n);
            continue;
        }
        // The last byte landed in the right margin column.
        mCursor.mCol = mRight;
        if (autowrap) {
            mWrapPending = true;
        } else if (count > 0) {
            // Without autowrap every further byte overwrites the last column.
            mChars[i + n - 1] = bytes[count - 1];
            count = 0;
        }
    }
}

// The max keeps the value non-negative before the cast; a wrapped uint32_t would be clamped to
// mBottom by set_row instead.
void ScreenState::CUU(uint32_t n) {
    set_row(uint32_t(std::max<int64_t>(int64_t(mCursor.mRow) - atLeastOne(n), mTop)), true);
}

// Stops at the bottom margin instead of scrolling.
void ScreenState::CUD(uint32_t n) {
    set_row(uint32_t(std::min<int64_t>(int64_t(mCursor.mRow) + atLeastOne(n), mBottom)), true);
}

void ScreenState::CUF(uint32_t n) {
    set_col(uint32_t(std::min<int64_t>(int64_t(mCursor.mCol) + atLeastOne(n), mRight)), true);
}

// Column moves likewise stop at mLeft or mRight and never wrap or scroll.
void ScreenState::CUB(uint32_t n) {
    set_col(uint32_t(std::max<int64_t>(int64_t(mCursor.mCol) - atLeastOne(n), mLeft)), true);
}

void ScreenState::CUP(uint32_t row, uint32_t col) {
    VPA(row);
    CHA(col);
}

// Column 0 means 1; larger values are cut to width() before set_col.
void ScreenState::CHA(uint32_t col) {
    set_col(std::min(atLeastOne(col), width()));
}

void ScreenState::VPA(uint32_t row) {
    set_row(std::min(atLeastOne(row), height()));
}

// When fewer than n rows remain above the bottom margin, the cursor stops on it and the region
// scrolls up by n: from row 22 with mBottom = 24 and n = 5, the cursor ends on 24 after SU(5).
void ScreenState::CNL(uint32_t n) {
    n = atLeastOne(n);
    set_col(mLeft, true);
    if (mBottom - mCursor.mRow < n) {
        set_row(mBottom, true);
        SU(n);
    } else {
        set_row(mCursor.mRow + n, true);
    }
}

// Unlike CNL it never scrolls: CUU stops at the top margin.
void ScreenState::CPL(uint32_t n) {
    set_col(mLeft, true);
    CUU(n);
}

void ScreenState::CR() {
    set_col(mLeft, true);
}

// No reverse wrap: at the left margin nothing happens.
void ScreenState::BS() {
    if (mCursor.mCol > mLeft)
        set_col(mCursor.mCol - 1, true);
}

// The column is kept; only the row advances, or the region scrolls up one line at the bottom
// margin.
void ScreenState::LF() {
    mWrapPending = false;
    if (mCursor.mRow < mBottom)
        ++mCursor.mRow;
    else
        SU(1);
}

void ScreenState::NEL() {
    set_col(mLeft, true);
    LF();
}

void ScreenState::RI() {
    mWrapPending = false;
    if (mCursor.mRow > mTop)
        --mCursor.mRow;
    else
        SD(1);
}

// Column counterpart of LF: at the right margin the region shifts left one column and the right
// margin column is blanked.
void ScreenState::DECFI() {
    mWrapPending = false;
    if (mCursor.mCol < mRight)
        ++mCursor.mCol;
    else
        SL(1);
}

void ScreenState::DECBI() {
    mWrapPending = false;
    if (mCursor.mCol > mLeft)
        --mCursor.mCol;
    else
        SR(1);
}

// Rows 1+k..h move to the top and the last k rows are blanked with the cursor's attributes. k is
// capped at the region height; with k = h the copy source is empty, copy_rect does nothing and the
// whole region is blanked.
void ScreenState::SU(uint32_t n) {
    const int64_t h = height(), w = width(), k = std::min<int64_t>(atLeastOne(n), h);
    copy_rect(1 + k, 1, h, w, 1, 1, false);
    blank(h - k + 1, 1, h, w, false);
}

void ScreenState::SD(uint32_t n) {
    const int64_t h = height(), w = width(), k = std::min<int64_t>(atLeastOne(n), h);
    copy_rect(1, 1, h - k, w, 1 + k, 1, false);
    blank(1, 1, k, w, false);
}

// SL and SR shift every row of the region left or right by k columns the same way.
void ScreenState::SL(uint32_t n) {
    const int64_t h = height(), w = width(), k = std::min<int64_t>(atLeastOne(n), w);
    copy_rect(1, 1 + k, h, w, 1, 1, false);
    blank(1, w - k + 1, h, w, false);
}

void ScreenState::SR(uint32_t n) {
    const int64_t h = height(), w = width(), k = std::min<int64_t>(atLeastOne(n), w);
    copy_rect(1, 1, h, w - k, 1, 1 + k, false);
    blank(1, 1, h, k, false);
}

// Stops on the nth tab stop right of the cursor, or on the right margin if fewer remain; passed
// counts the stops crossed.
void ScreenState::CHT(uint32_t n) {
    n = atLeastOne(n);
    uint32_t c = mCursor.mCol, passed = 0;
    while (c < mRight) {
        ++c;
        if (tabStop(c) && ++passed == n)
            break;
    }
    set_col(c, true);
}

void ScreenState::CBT(uint32_t n) {
    n = atLeastOne(n);
    uint32_t c = mCursor.mCol, passed = 0;
    while (c > mLeft) {
        --c;
        if (tabStop(c) && ++passed == n)
            break;
    }
    set_col(c, true);
}

// Stored relative to mLeft, like tabStop reads it; the cursor is kept within the margins, so the
// index fits mTabs.
void ScreenState::HTS() {
    mTabs[mCursor.mCol - mLeft] = 1;
}

// 0 clears the stop at the cursor, 3 the first width() entries; other parameters return false and
// change nothing.
bool ScreenState::TBC(uint32_t p) {
    if (p == 0) {
        mTabs[mCursor.mCol - mLeft] = 0;
        return true;
    }
    if (p == 3) {
        std::fill_n(mTabs.begin(), std::min<size_t>(width(), mTabs.size()), 0);
        return true;
    }
    return false;
}

// Stops at absolute columns 9, 17, 25 and so on, stored relative to the left margin: with mLeft =
// 5, column 9 goes to index 4. Columns left of mLeft get none.
void ScreenState::DECST8C() {
    std::fill(mTabs.begin(), mTabs.end(), 0);
    for (uint32_t c = 9; c <= mWidth; c += 8) {
        if (c >= mLeft && c - mLeft < mTabs.size())
            mTabs[c - mLeft] = 1;
    }
}

// 0 erases from the cursor to the end, 1 from the start through the cursor, 2 everything; the
// cursor's cell is erased in both partial cases. Other parameters return false.
bool ScreenState::ED(uint32_t p, bool selective) {
    const int64_t r = row(), c = col(), h = height(), w = width();
    switch (p) {
    case 0:
        blank(r, c, r, w, selective);
        blank(r + 1, 1, h, w, selective);
        return true;
    case 1:
        // On row 1 this range is empty and blank ignores it.
        blank(1, 1, r - 1, w, selective);
        blank(r, 1, r, c, selective);
        return true;
    case 2:
        blank(1, 1, h, w, selective);
        return true;
    default:
        return false;
    }
}

bool ScreenState::EL(uint32_t p, bool selective) {
    const int64_t r = row(), c = col(), w = width();
    switch (p) {
    case 0:
        blank(r, c, r, w, selective);
        return true;
    case 1:
        blank(r, 1, r, c, selective);
        return true;
    case 2:
        blank(r, 1, r, w, selective);
        return true;
    default:
        return false;
    }
}

void ScreenState::ECH(uint32_t n) {
    const int64_t r = row(), c = col();
    blank(r, c, r, c + atLeastOne(n) - 1, false);
}

// k is capped at the cells from the cursor to the edge: with w = 80, c = 78 and n = 5, k = 3, the
// copy is empty and columns 78..80 are blanked.
void ScreenState::ICH(uint32_t n) {
    const int64_t r = row(), c = col(), w = width(), k = std::min<int64_t>(atLeastOne(n), w - c + 1);
    copy_rect(r, c, r, w - k, r, c + k, false);
    blank(r, c, r, c + k - 1, false);
}

void ScreenState::DCH(uint32_t n) {
    const int64_t r = row(), c = col(), w = width(), k = std::min<int64_t>(atLeastOne(n), w - c + 1);
    copy_rect(r, c + k, r, w, r, c, false);
    blank(r, w - k + 1, r, w, false);
}

// IL and DL move whole rows between the cursor row and the region's bottom; the cursor stays where
// it is.
void ScreenState::IL(uint32_t n) {
    const int64_t r = row(), h = height(), w = width(), k = std::min<int64_t>(atLeastOne(n), h - r + 1);
    copy_rect(r, 1, h - k, w, r + k, 1, false);
    blank(r, 1, r + k - 1, w, false);
}

void ScreenState::DL(uint32_t n) {
    const int64_t r = row(), h = height(), w = width(), k = std::min<int64_t>(atLeastOne(n), h - r + 1);
    copy_rect(r + k, 1, h, w, r, 1, false);
    blank(h - k + 1, 1, h, w, false);
}

// Zero parameters take defaults: top and left become 1, bottom and right the full height and
// width.
void ScreenState::DECCRA(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, uint32_t dstTop,
                         uint32_t dstLeft) {
    copy_rect(atLeastOne(top), atLeastOne(left), bottom ? bottom : height(), right ? right : width(),
              atLeastOne(dstTop), atLeastOne(dstLeft), false);
}

void ScreenState::DECERA(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right, bool selective) {
    blank(atLeastOne(top), atLeastOne(left), bottom ? bottom : height(), right ? right : width(), selective);
}

// Any fill byte outside 32..126 and 160..255 drops the whole request.
void ScreenState::DECFRA(uint32_t byte, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
    if (!((byte >= 32 && byte <= 126) || (byte >= 160 && byte <= 255)))
        return;
    fill_rect(atLeastOne(top), atLeastOne(left), bottom ? bottom : height(), right ? right : width(),
              uint8_t(byte), false);
}

// Bottom, 0 meaning mHeight, is kept between top and mHeight, so a one-line region is allowed. The
// cursor goes to the region's top-left corner.
void ScreenState::DECSTBM(uint32_t top, uint32_t bottom) {
    mTop = std::min(atLeastOne(top), mHeight);
    mBottom = std::clamp(bottom ? bottom : mHeight, mTop, mHeight);
    mCursor.mRow = mTop;
    mCursor.mCol = mLeft;
    mWrapPending = false;
}

// Unlike DECSTBM the margins must differ: left is at most mWidth - 1 and right at least left + 1.
void ScreenState::DECSLRM(uint32_t left, uint32_t right) {
    mLeft = std::min(atLeastOne(left), mWidth - 1);
    mRight = std::clamp(right ? right : mWidth, mLeft + 1, mWidth);
    mCursor.mRow = mTop;
    mCursor.mCol = mLeft;
    mWrapPending = false;
}

void ScreenState::DECALN() {
    fill_rect(1, 1, height(), width(), 'E', false);
}

// Relative coordinates. Plain erases reuse fill_rect; selective ones are clipped here and handed
// on in absolute rows and columns.
void ScreenState::blank(int64_t top, int64_t left, int64_t bottom, int64_t right, bool selective) {
    if (!selective) {
        fill_rect(top, left, bottom, right, ' ', false);
        return;
    }
    top = std::max<int64_t>(top, 1);
    left = std::max<int64_t>(left, 1);
    bottom = std::min<int64_t>(bottom, height());
    right = std::min<int64_t>(right, width());
    if (top > bottom || left > right)
        return;
    blankUnprotected(uint32_t(top + mTop - 1), uint32_t(left + mLeft - 1), uint32_t(bottom + mTop - 1),
                     uint32_t(right + mLeft - 1));
}

void ScreenState::blankUnprotected(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
    // A selective erase can arrive thousands of times a second from a hostile
    // console, with the window's lock held: rows without protected cells
    // (the usual case) are filled like a plain erase, the rest cell by cell
    // without branches.
    constexpr uint64_t kProtectedBit = flagBits(kProtected);
    const size_t count = right - left + 1;
    const uint64_t fill = mCursor.mAttrs;
    const bool wholeRows = count == mWidth;
    for (uint32_t r = top; r <= bottom; ++r) {
        if (wholeRows) {
            // Already erased with these attributes (either way): nothing changes.
            if (mRowState[r - 1] != Row::Unknown && mRowFill[r - 1] == fill)
                continue;
            // Unprotected rather than Blank: protected cells may survive, and rowStatesHold
            // exempts them only in Unprotected rows.
            mRowState[r - 1] = Row::Unprotected;
            mRowFill[r - 1] = fill;
        } else {
            touchRow(r);
        }
        const size_t start = size_t(r - 1) * mWidth + (left - 1);
        uint8_t* chars = &mChars[start];
        uint64_t* attrs = &mAttrs[start];
        // One OR over the run decides whether any cell in it is protected.
        uint64_t any = 0;
        for (size_t k = 0; k < count; ++k)
            any |= attrs[k];
        if ((any & kProtectedBit) == 0) {
            std::memset(chars, ' ', count);
            std::fill_n(attrs, count, fill);
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            const bool keep = (attrs[k] & kProtectedBit) != 0;
            chars[k] = keep ? chars[k] : uint8_t(' ');
            attrs[k] = keep ? attrs[k] : fill;
        }
    }
}

} // namespace terminal
