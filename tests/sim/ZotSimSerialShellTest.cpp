// The simulated target's serial console, its answers drawn by the project's
// terminal emulator: what an operator would see in the terminal window.
#include "sim/ZotSimSerialShell.h"
#include "terminal/Terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sends keys to the shell, collects its reply in a string and writes that into a terminal
// emulator. The tests then check the rendered screen, not the raw bytes.
class SerialShell : public testing::Test {
protected:
    void Type(const std::string& keys) {
        std::string out;
        mShell.Input(reinterpret_cast<const uint8_t*>(keys.data()), keys.size(), out);
        Show(out);
    }
    void Show(const std::string& out) {
        mTerm.write(reinterpret_cast<const uint8_t*>(out.data()), ptrdiff_t(out.size()));
    }
    // Rows and columns are 1-based. Trailing spaces are trimmed. On an all-blank row
    // find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is erased and the
    // result is "".
    std::string Row(uint32_t r) const {
        const terminal::ScreenState& s = mTerm.screen();
        std::string line(reinterpret_cast<const char*>(s.bufp(r, 1, true)), s.width(true));
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }
    // The row the cursor is on.
    std::string CursorRow() const { return Row(mTerm.screen().row(true)); }
    // A bare CR brings up the login prompt, then the user name and password follow.
    void LogIn() {
        Type("\r");
        Type("alice\r");
        Type("secret\r");
    }

    ZotSimSerialShell mShell;
    terminal::Terminal mTerm;
};

TEST_F(SerialShell, LogsInEchoesAndAnswers) {
    Type("\r");
    EXPECT_EQ(CursorRow(), "target login:");
    Type("alice\r");
    EXPECT_EQ(CursorRow(), "Password:");
    Type("secret\r"); // not echoed
    // The password is not echoed, so row 3 holds only the prompt.
    EXPECT_EQ(Row(3), "Password:");
    EXPECT_EQ(CursorRow(), "alice@target:~$");
    // 0x7F erases the x typed before it, so the o follows "hell".
    Type("echo hellx\x7fo  world\r");
    // The command sits two rows above the cursor: command, its output, then the fresh prompt.
    EXPECT_EQ(Row(mTerm.screen().row(true) - 2), "alice@target:~$ echo hello  world");
    EXPECT_EQ(Row(mTerm.screen().row(true) - 1), "hello  world");
    Type("frobnicate\r");
    EXPECT_EQ(Row(mTerm.screen().row(true) - 1), "-sh: frobnicate: command not found");
    // The prompt is coloured: the user name in bold green.
    const uint32_t r = mTerm.screen().row(true);
    // Only the foreground of column 1 on the prompt row is compared, against palette colour 10.
    EXPECT_EQ(terminal::foreground(mTerm.screen().attr(r, 1, true)),
              terminal::foreground(terminal::attribute(terminal::Terminal::paletteColour(10), 0, 0)));
}

TEST_F(SerialShell, CtrlCHistoryAndLogout) {
    LogIn();
    Type("uname -a\r");
    EXPECT_EQ(Row(mTerm.screen().row(true) - 1), "Linux target 6.1.0-tovi #1 SMP x86_64 GNU/Linux");
    // Ctrl-C (0x03) abandons the half-typed line, marks it with ^C and moves on to a fresh prompt.
    Type("half a line\x03");
    EXPECT_EQ(Row(mTerm.screen().row(true) - 1), "alice@target:~$ half a line^C");
    // ESC [ A and ESC [ B are the Up and Down arrow sequences. Down past the newest entry returns
    // to an empty line.
    Type("\x1b[A"); // Up recalls the last command
    EXPECT_EQ(CursorRow(), "alice@target:~$ uname -a");
    Type("\x1b[B");
    EXPECT_EQ(CursorRow(), "alice@target:~$");
    Type("exit\r");
    EXPECT_EQ(CursorRow(), "target login:");
}

TEST_F(SerialShell, TopRedrawsTheWholeScreenUntilQ) {
    LogIn();
    Type("top -d 0.5\r");
    EXPECT_EQ(Row(1).substr(0, 14), "top - screen 1");
    EXPECT_EQ(Row(5).substr(0, 11), "    PID USE");
    EXPECT_TRUE(terminal::hasFlag(mTerm.screen().attr(5, 1, true), terminal::kReverse));
    EXPECT_NE(Row(24), "");
    // DEC private mode 25 is cursor visibility.
    EXPECT_FALSE(mTerm.decMode(25)); // cursor hidden while it runs

    const auto start = ZotSimSerialShell::Clock::now();
    EXPECT_GT(mShell.NextTick(), start);
    std::string out;
    // start comes before NextTick (checked above), so no redraw is due and nothing is appended.
    mShell.Tick(start, 1 << 20, out); // not yet due
    EXPECT_EQ(out, "");
    mShell.Tick(start + std::chrono::seconds(1), 1 << 20, out);
    Show(out);
    EXPECT_EQ(Row(1).substr(0, 14), "top - screen 2");

    Type("x"); // other keys do nothing
    Type("q");
    // Leaving top clears the screen and redraws the prompt on row 1.
    EXPECT_EQ(Row(1), "alice@target:~$");
    EXPECT_EQ(Row(2), "");
    EXPECT_TRUE(mTerm.decMode(25));
    // time_point::max() means no timer is pending.
    EXPECT_EQ(mShell.NextTick(), ZotSimSerialShell::Clock::time_point::max());
}

TEST_F(SerialShell, LongOutputFollowsTheRoomGiven) {
    LogIn();
    // Numbers 5 to 1004 produce 15 + 360 + 4500 + 30 = 4905 bytes. At 100 bytes of room a tick,
    // that takes many ticks.
    Type("seq 5 1004\r");
    std::string all;
    int ticks = 0;
    // The 10000-tick cap stops a shell that never finishes from looping forever.
    while (mShell.NextTick() != ZotSimSerialShell::Clock::time_point::max() && ticks < 10000) {
        std::string out;
        mShell.Tick(ZotSimSerialShell::Clock::now(), 100, out);
        // The extra 40 bytes allow for the prompt added after the last number.
        ASSERT_LE(out.size(), 100u + 40u); // the room, and the prompt after the last number
        all += out;
        ++ticks;
    }
    EXPECT_GT(ticks, 50);
    EXPECT_EQ(all.substr(0, 6), "5\r\n6\r\n");
    EXPECT_NE(all.find("1003\r\n1004\r\n"), std::string::npos);
    EXPECT_EQ(all.find("1005"), std::string::npos);
    Show(all);
    EXPECT_EQ(CursorRow(), "alice@target:~$");
}

// LastReceived gives the total byte count, the tail in hex, and a text form where 0x03, backslash
// and ESC are escaped as \xNN. After 100 more z's the hex tail starts with z's, so only the most
// recent bytes are listed.
TEST_F(SerialShell, LastReceivedBytes) {
    Type(std::string("\x03"
                     "ab\\\x1b[A"));
    EXPECT_EQ(mShell.LastReceived(),
              "received: 7 bytes\nlast: 03 61 62 5c 1b 5b 41\ntext: \\x03ab\\x5c\\x1b[A\n");
    Type(std::string(100, 'z'));
    EXPECT_NE(mShell.LastReceived().find("received: 107 bytes\nlast: 7a 7a"), std::string::npos);
}

} // namespace
