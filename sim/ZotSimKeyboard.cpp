/*
 * Turns boot-keyboard reports into console input. ApplyReport drops reports holding ErrorRollOver
 * and diffs the six usage slots against the previous report; without a layout each new usage goes
 * to KeyDown, which applies the US tables, Caps Lock and modifiers, and with one ApplyReportXkb
 * passes modifier bits, releases and presses to the XKB layout while XkbKeyDown acts on its
 * answer. Both paths send the cursor's row to the console shell on Enter. TypeText and ReleaseAll
 * feed synthetic reports through ApplyReport without changing the report count.
 */
#include "sim/ZotSimKeyboard.h"

#include "device/protocol/ZoHidUsage.h"
#include "sim/ZotSimConsoleShell.h"

#include <algorithm>
#include <cstring>

namespace {
// Usages 0x1E..0x38 on a US layout: unshifted and shifted characters (0 = not a character).
constexpr char kPlain[] = "1234567890\0\0\0\0 -=[]\\\0;'`,./";
constexpr char kShifted[] = "!@#$%^&*()\0\0\0\0 _+{}|\0:\"~<>?";
constexpr uint8_t kFirstRow = 0x1E, kLastRow = 0x38;
constexpr uint8_t kErrorRollOver = 0x01;
constexpr uint8_t kShiftBits = 0x02 | 0x20, kCtrlBits = 0x01 | 0x10, kAltGuiBits = 0x04 | 0x40 | 0x08 | 0x80;
} // namespace

// Letters map directly from 0x04; other characters are searched in the row tables, plain before
// shifted, so '!' is found as shifted 0x1E and ';' as plain 0x33.
bool ZotSimKeyboard::UsageForChar(char c, uint8_t& usage, bool& shift) {
    if (c >= 'a' && c <= 'z') {
        usage = uint8_t(0x04 + (c - 'a'));
        shift = false;
        return true;
    }
    if (c >= 'A' && c <= 'Z') {
        usage = uint8_t(0x04 + (c - 'A'));
        shift = true;
        return true;
    }
    switch (c) {
    case '\n':
        usage = 0x28;
        shift = false;
        return true;
    case '\t':
        usage = 0x2B;
        shift = false;
        return true;
    case '\b':
        usage = 0x2A;
        shift = false;
        return true;
    default:
        break;
    }
    for (uint8_t u = kFirstRow; u <= kLastRow; ++u) {
        const size_t i = size_t(u - kFirstRow);
        if (c != 0 && kPlain[i] == c) {
            usage = u;
            shift = false;
            return true;
        }
        if (c != 0 && kShifted[i] == c) {
            usage = u;
            shift = true;
            return true;
        }
    }
    return false;
}

void ZotSimKeyboard::KeyDown(uint8_t usage, uint8_t modifiers) {
    ++mKeyDowns;
    const bool shift = (modifiers & kShiftBits) != 0;
    if (usage >= 0x04 && usage <= 0x1D) {
        if ((modifiers & kCtrlBits) != 0) {
            if (usage == 0x0F) // Ctrl+L clears the console
                mConsole.Clear();
            return;
        }
        if ((modifiers & kAltGuiBits) != 0)
            return;
        // Shift and Caps Lock cancel out: usage 0x04 with Shift while Caps Lock is on types 'a'.
        const bool upper = shift != mCapsLock;
        mConsole.PutChar(char((upper ? 'A' : 'a') + (usage - 0x04)));
        return;
    }
    // With Ctrl, Alt or GUI held, every usage in 0x1E..0x38 except 0x2C is dropped, and that range
    // includes 0x28, 0x2A and 0x2B, so Ctrl+Enter does nothing while keypad Enter and the arrows
    // still act.
    if ((modifiers & (kCtrlBits | kAltGuiBits)) != 0 && usage >= kFirstRow && usage <= kLastRow &&
        usage != 0x2C)
        return;
    switch (usage) {
    case 0x28: // Enter
    case 0x58: // keypad Enter
    {
        // The row is read before Enter moves the cursor, so the shell gets the row the cursor was
        // on.
        const std::string row = mConsole.GetRow(mConsole.GetCursorY());
        mConsole.Enter();
        ZotSimConsoleShell::OnEnter(mConsole, row);
        return;
    }
    case 0x2A:
        mConsole.Backspace();
        return;
    case 0x2B:
        mConsole.Tab();
        return;
    case 0x39:
        mCapsLock = !mCapsLock;
        return;
    case 0x4A:
        mConsole.Home();
        return;
    case 0x4D:
        mConsole.End();
        return;
    case 0x4F:
        mConsole.MoveCursor(1, 0);
        return;
    case 0x50:
        mConsole.MoveCursor(-1, 0);
        return;
    case 0x51:
        mConsole.MoveCursor(0, 1);
        return;
    case 0x52:
        mConsole.MoveCursor(0, -1);
        return;
    default:
        break;
    }
    if (usage >= kFirstRow && usage <= kLastRow) {
        const char c = (shift ? kShifted : kPlain)[usage - kFirstRow];
        if (c != 0)
            mConsole.PutChar(c);
        return;
    }
    if (usage >= 0x54 && usage <= 0x63) { // keypad with Num Lock on
        static constexpr char kKeypad[] = "/*-+\n1234567890.";
        const char c = kKeypad[usage - 0x54];
        if (c != '\n')
            mConsole.PutChar(c);
    }
}

// A layout that fails to compile leaves the current reading in place.
bool ZotSimKeyboard::SetLayout(const std::string& layout, std::string& error) {
    std::unique_ptr<ZotSimXkbKeyboard> xkb = ZotSimXkbKeyboard::Create(layout, error);
    if (!xkb)
        return false;
    mXkb = std::move(xkb);
    return true;
}

void ZotSimKeyboard::XkbKeyDown(uint8_t usage) {
    ++mKeyDowns;
    using Action = ZotSimXkbKeyboard::Action;
    const ZotSimXkbKeyboard::Typed typed = mXkb->KeyDown(ZoHidUsage::ToEvdev(usage));
    switch (typed.action) {
    case Action::None:
        return;
    case Action::Text:
        for (char32_t c : typed.text)
            mConsole.PutCodePoint(c);
        return;
    case Action::Enter: {
        const std::string row = mConsole.GetRow(mConsole.GetCursorY());
        mConsole.Enter();
        ZotSimConsoleShell::OnEnter(mConsole, row);
        return;
    }
    case Action::Backspace:
        mConsole.Backspace();
        return;
    case Action::Tab:
        mConsole.Tab();
        return;
    case Action::Home:
        mConsole.Home();
        return;
    case Action::End:
        mConsole.End();
        return;
    case Action::Left:
        mConsole.MoveCursor(-1, 0);
        return;
    case Action::Right:
        mConsole.MoveCursor(1, 0);
        return;
    case Action::Up:
        mConsole.MoveCursor(0, -1);
        return;
    case Action::Down:
        mConsole.MoveCursor(0, 1);
        return;
    case Action::Clear:
        mConsole.Clear();
        return;
    }
}

void ZotSimKeyboard::ApplyReportXkb(const uint8_t report[8]) {
    // The modifier byte is the keys 0xE0..0xE7, reported first.
    for (int bit = 0; bit < 8; ++bit) {
        // Each changed modifier bit becomes a key event on usage 0xE0+bit; what the layout answers
        // to a modifier press is discarded, and these events count as neither key-downs nor
        // key-ups.
        const uint8_t mask = uint8_t(1u << bit), usage = uint8_t(0xE0 + bit);
        if ((mPrevious[0] & mask) && !(report[0] & mask)) {
            mXkb->KeyUp(ZoHidUsage::ToEvdev(usage));
        } else if (!(mPrevious[0] & mask) && (report[0] & mask)) {
            (void)mXkb->KeyDown(ZoHidUsage::ToEvdev(usage));
        }
    }
    // Releases go before presses so the layout's state matches the new report when new keys are
    // read.
    const uint8_t* keys = report + 2;
    const uint8_t* before = mPrevious.data() + 2;
    for (int i = 0; i < 6; ++i)
        if (before[i] > kErrorRollOver && std::find(keys, keys + 6, before[i]) == keys + 6) {
            ++mKeyUps;
            mXkb->KeyUp(ZoHidUsage::ToEvdev(before[i]));
        }
    // A usage is pressed only if absent from the previous report and not already earlier in this
    // one.
    for (int i = 0; i < 6; ++i) {
        const uint8_t usage = keys[i];
        if (usage <= kErrorRollOver || std::find(before, before + 6, usage) != before + 6 ||
            std::find(keys, keys + i, usage) != keys + i)
            continue;
        XkbKeyDown(usage);
    }
    std::memcpy(mPrevious.data(), report, 8);
}

void ZotSimKeyboard::ApplyReport(const uint8_t report[8]) {
    ++mReports;
    const uint8_t* keys = report + 2;
    // The whole report is ignored, mPrevious included, though it still counts in mReports.
    if (std::find(keys, keys + 6, kErrorRollOver) != keys + 6)
        return;
    if (mXkb) {
        ApplyReportXkb(report);
        return;
    }
    // Releases are only counted here; the modifier byte is not diffed, so a modifier change alone
    // types nothing.
    const uint8_t* before = mPrevious.data() + 2;
    for (int i = 0; i < 6; ++i)
        if (before[i] > kErrorRollOver && std::find(keys, keys + 6, before[i]) == keys + 6)
            ++mKeyUps;
    for (int i = 0; i < 6; ++i) {
        const uint8_t usage = keys[i];
        if (usage <= kErrorRollOver || std::find(before, before + 6, usage) != before + 6)
            continue;
        if (std::find(keys, keys + i, usage) != keys + i)
            continue; // the same usage twice in one report is one key
        // Modifiers come from this report, so Shift pressed in the same report as a key applies to
        // it.
        KeyDown(usage, report[0]);
    }
    std::memcpy(mPrevious.data(), report, 8);
}

void ZotSimKeyboard::TypeText(std::string_view text) {
    static const uint8_t kUp[8] = {};
    const uint64_t reports = mReports;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A lone CR or a CR LF pair is one Enter.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            c = '\n';
        }
        uint8_t usage = 0;
        bool shift = false;
        // Non-ASCII text types one '?' per UTF-8 sequence, so the two bytes of 'é' give one '?'.
        if (static_cast<unsigned char>(c) >= 0x80) {
            // One '?' per UTF-8 character: skip its continuation bytes.
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
            c = '?';
        }
        if (!UsageForChar(c, usage, shift))
            continue;
        const uint8_t down[8] = {uint8_t(shift ? 0x02 : 0), 0, usage, 0, 0, 0, 0, 0};
        // Keys the host left held are released first, so a typed key that is already held still
        // shows up as a fresh press in the diff.
        if (mPrevious != std::array<uint8_t, 8>{})
            ApplyReport(kUp); // keys still held by the host are released first
        ApplyReport(down);
        ApplyReport(kUp);
    }
    mReports = reports; // typed reports are the Tovi's own, not the host's
}

void ZotSimKeyboard::ReleaseAll() {
    static const uint8_t kUp[8] = {};
    const uint64_t reports = mReports;
    // An all-zero report releases every held key, counting each slot key as a key-up but not
    // counting as a report.
    ApplyReport(kUp);
    mReports = reports;
}
