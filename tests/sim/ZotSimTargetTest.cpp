/*
 * Tests the simulated target's input devices and text console. ZotSimKeyboard reads 8-byte
 * boot-keyboard reports (modifiers, a reserved byte, six key usages), types on key-down edges
 * only, and also pastes text onto a ZotSimConsole. The console is an 80 × 25 grid that wraps,
 * scrolls and bumps a per-row generation when a row changes. ZotSimMouse clamps the pointer to the
 * screen and counts button presses from 5-byte reports. ZotSimLinePacer computes when bytes sent
 * on a paced line finish.
 */
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimKeyboard.h"
#include "sim/ZotSimLinePacer.h"
#include "sim/ZotSimMouse.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {
using Report = std::array<uint8_t, 8>;
// The key values are USB HID usages for a, b and c. The modifier bits are left Ctrl (bit 0), left
// Shift (bit 1) and right Shift (bit 5).
constexpr uint8_t A = 0x04, B = 0x05, C = 0x06, kShift = 0x02, kRightShift = 0x20, kCtrl = 0x01;

// Byte 0 holds the modifiers, byte 1 stays zero, and keys fill from byte 2, as in a boot-keyboard
// report.
Report Keys(uint8_t modifiers, std::initializer_list<uint8_t> keys) {
    Report r{};
    r[0] = modifiers;
    size_t i = 2;
    for (uint8_t k : keys)
        r[i++] = k;
    return r;
}

struct KeyCase {
    const char* name;
    std::vector<Report> reports;
    const char* screen;
};

class KeyboardTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyboardTest, ReportsTypeAsABootKeyboard) {
    ZotSimConsole console;
    ZotSimKeyboard keyboard(console);
    for (const Report& r : GetParam().reports)
        keyboard.ApplyReport(r.data());
    EXPECT_EQ(console.Text(), GetParam().screen);
    // Every applied report is counted, including repeats and all-released ones.
    EXPECT_EQ(keyboard.GetReportCount(), GetParam().reports.size());
}

// All zeros: every key and modifier released.
const Report kUp{};
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardTest,
    ::testing::Values(
        // Only key-down edges type: a held key in later reports types nothing more.
        KeyCase{"Rollover", {Keys(0, {A}), Keys(0, {A, B}), Keys(0, {0, B}), Keys(0, {C, B}), kUp}, "abc\n"},
        KeyCase{
            "RepeatedReportTypesOnce", {Keys(0, {A}), Keys(0, {A}), Keys(0, {A}), kUp, Keys(0, {A})}, "aa\n"},
        KeyCase{"ShiftEitherSide",
                {Keys(kShift, {A}), kUp, Keys(kRightShift, {0x1E}), kUp, Keys(0, {0x1E})},
                "A!1\n"},
        KeyCase{
            "CapsLockToggles",
            {Keys(0, {0x39}), kUp, Keys(0, {A}), Keys(kShift, {B}), kUp, Keys(0, {0x39}), kUp, Keys(0, {C})},
            "Abc\n"},
        KeyCase{"ErrorRollOverIgnored", {Keys(0, {A}), Keys(0, {1, 1, 1, 1, 1, 1}), Keys(0, {A, B})}, "ab\n"},
        KeyCase{"CtrlLetterDoesNotType", {Keys(kCtrl, {C}), kUp, Keys(0, {A})}, "a\n"},
        KeyCase{"EnterBackspaceTab",
                {Keys(0, {A}), Keys(0, {0x2B}), Keys(0, {B}), Keys(0, {0x28}), Keys(0, {C}), Keys(0, {0x2A}),
                 Keys(0, {0x2A}), kUp, Keys(0, {A})},
                "a       b\na\n"},
        KeyCase{"ArrowsMoveTheCursor",
                {Keys(0, {A}), Keys(0, {B}), Keys(0, {0x50}), Keys(0, {0x50}), kUp, Keys(0, {C}),
                 Keys(0, {0x51}), Keys(0, {0x52}), Keys(0, {0x52}), kUp, Keys(0, {0x4F}), Keys(0, {A})},
                "ac a\n"},
        // Shift added to a held key is no new key-down.
        KeyCase{"UsLayoutPunctuation",
                {Keys(0, {0x2D}), Keys(kShift, {0x2D}), Keys(0, {0x33}), Keys(kShift, {0x34}),
                 Keys(0, {0x38}), Keys(kShift, {0x35})},
                "-;\"/~\n"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyboardTest, PasteTypesTextWithEnterForLineBreaks) {
    ZotSimConsole console;
    ZotSimKeyboard keyboard(console);
    keyboard.ApplyReport(Keys(0, {A}).data()); // a key still held by the host
    keyboard.TypeText("Hi there!\r\nx\ry\nGr\xC3\xBC\xC3\x9F"
                      "e\t.");
    EXPECT_EQ(console.Text(), "aHi there!\nx\ny\nGr??e   .\n");
    EXPECT_EQ(keyboard.GetReportCount(), 1u) << "typed text is not counted as host reports";
    EXPECT_EQ(keyboard.GetModifiers(), 0);
}

// 85 characters fill row 0's 80 cells and put 5 on row 1, leaving x = 5. Five backspaces clear
// those cells. The sixth steps back onto row 0 and erases its last cell.
TEST(ConsoleTest, WrapsAtTheLastColumnAndScrollsAtTheLastRow) {
    ZotSimConsole console;
    for (int i = 0; i < 85; ++i)
        console.PutChar(char('a' + i % 26));
    EXPECT_EQ(console.GetCursorY(), 1);
    EXPECT_EQ(console.GetCursorX(), 5);
    console.Backspace();
    console.Backspace();
    console.Backspace();
    console.Backspace();
    console.Backspace();
    console.Backspace(); // joins the first line: erases its last cell
    EXPECT_EQ(console.GetRow(0).back(), ' ');
    EXPECT_EQ(console.GetRow(1), std::string(80, ' '));

    console.Clear();
    for (int line = 0; line < 30; ++line) {
        console.PutChar(char('0' + line % 10));
        console.Enter();
    }
    // 30 lines and a final empty line on a 25-row screen: the first 6 scrolled away.
    EXPECT_EQ(console.GetRow(0)[0], '6');
    EXPECT_EQ(console.GetRow(23)[0], '9');
    EXPECT_EQ(console.GetCursorY(), 24);
}

TEST(ConsoleTest, EveryChangeAdvancesTheRowGeneration) {
    ZotSimConsole console;
    const uint64_t row3 = console.GetRowGeneration(3), row0 = console.GetRowGeneration(0);
    // Arguments are x then y. Moving the cursor changes both the row it leaves and the row it
    // enters.
    console.MoveCursor(0, 3); // the cursor leaves row 0 and enters row 3
    EXPECT_GT(console.GetRowGeneration(0), row0);
    EXPECT_GT(console.GetRowGeneration(3), row3);
    const uint64_t row5 = console.GetRowGeneration(5);
    console.PutChar('x');
    // The character goes on row 3, so row 5's generation is untouched.
    EXPECT_EQ(console.GetRowGeneration(5), row5);
}

TEST(MouseTest, PointerStaysOnScreenAndPressesAreCounted) {
    ZotSimMouse mouse;
    mouse.SetScreen(640, 480);
    // Bytes are buttons, dx, dy, wheel and pan, read as signed: 0x7F = +127, 0x80 = −128, 0xFF =
    // −1. Ten reports push x to 1270, clamped to 639, and y below 0, clamped to 0. Wheel totals
    // +10 and pan −10.
    const uint8_t left[5] = {1, 0x7F, 0x80, 1, 0xFF};
    for (int i = 0; i < 10; ++i)
        mouse.ApplyReport(left);
    EXPECT_EQ(mouse.GetX(), 639);
    EXPECT_EQ(mouse.GetY(), 0);
    EXPECT_EQ(mouse.GetPressCount(), 1u) << "a held button is one press";
    EXPECT_EQ(mouse.GetWheel(), 10);
    EXPECT_EQ(mouse.GetPan(), -10);
    const uint8_t both[5] = {3, 0, 0, 0, 0}, none[5] = {};
    mouse.ApplyReport(both);
    mouse.ApplyReport(none);
    mouse.ApplyReport(both);
    // Presses count each button's rising edge. Left held earlier gives 1. The first "both" adds
    // right (2). After release, "both" adds 2 more (4).
    EXPECT_EQ(mouse.GetPressCount(), 4u);
    EXPECT_EQ(mouse.GetButtons(), 3);
}
} // namespace

// Send returns when the last byte finishes. At 10 bit times a byte, 2,000,000 gives 5 µs a byte:
// 200 bytes end at 1000 µs, and 100 more queued behind them end at 1500. The third argument says
// how long the bytes already waited. Sending at 3000 µs after 2000 µs of waiting would start at
// 1000, but the line was busy until 1500, so it ends at 2000. At 10000 µs with 1000 µs of waiting,
// the start is 9000 and the end is 9500.
TEST(ZotSimLinePacer, CarriesTenBitTimesPerByteAndQueuesBehindBusyTime) {
    using Clock = ZotSimLinePacer::Clock;
    using std::chrono::microseconds;
    const Clock::time_point t0 = Clock::now();
    ZotSimLinePacer off;
    EXPECT_EQ(off.Send(1000, t0), t0) << "unpaced: through at once";
    EXPECT_TRUE(off.IsFree(t0));

    ZotSimLinePacer line(2000000); // 200,000 bytes a second: 5 us a byte
    EXPECT_EQ(line.Send(200, t0), t0 + microseconds(1000));
    EXPECT_EQ(line.Send(100, t0), t0 + microseconds(1500)) << "queued behind the first";
    EXPECT_FALSE(line.IsFree(t0));
    EXPECT_TRUE(line.IsFree(t0, microseconds(1500)));
    EXPECT_EQ(line.Send(100, t0 + microseconds(3000), microseconds(2000)), t0 + microseconds(2000))
        << "bytes found waiting started when the line was last free, not earlier";
    EXPECT_EQ(line.Send(100, t0 + microseconds(10000), microseconds(1000)), t0 + microseconds(9500));
}
