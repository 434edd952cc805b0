/*
 * Emulates a login session on the simulated target's serial console. Input passes each received
 * byte to Byte, which edits the current line, handles control keys and cursor-key escapes, and
 * calls Enter at a line end. Enter moves through the Login, Password and Shell states and hands
 * shell lines to Run. All output is appended to the caller's `out` string. Long output, the
 * numbers of seq and the screens of top, comes later from Tick, which the caller runs when
 * NextTick says it is due and which stays within the room it is given.
 */
#include "sim/ZotSimSerialShell.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

constexpr const char* kHost = "target";

// Splits on any whitespace and drops empty words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The line after its first word.
std::string Rest(const std::string& line) {
    // Only spaces separate words here, and Byte keeps no tabs in the line. "  echo  a  b" returns
    // "a  b", with the inner spacing kept.
    const size_t word = line.find_first_not_of(' ');
    const size_t gap = word == std::string::npos ? word : line.find(' ', word);
    const size_t rest = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
    return rest == std::string::npos ? std::string() : line.substr(rest);
}

bool ParseNumber(const std::string& text, uint64_t& value) {
    // At most 12 digits, so the value is below 10^12 and stoull cannot overflow or throw.
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    value = std::stoull(text);
    return true;
}

} // namespace

// History and the user name survive a restart. A running seq or top is stopped and the session
// returns to the login prompt.
void ZotSimSerialShell::Restart(std::string& out) {
    mState = State::Login;
    mLine.clear();
    mEscape = 0;
    mSeqRunning = false;
    mNextTop = Clock::time_point::max();
    out += "\r\n\x1b[0mTovi simulated target, serial console\r\n\r\n";
    Prompt(out);
}

void ZotSimSerialShell::Input(const uint8_t* data, size_t size, std::string& out) {
    {
        // Only the received record is locked, because LastReceived reads it under the same mutex.
        // The line-editing state has no lock.
        std::lock_guard<std::mutex> lock(mReceivedMutex);
        // The total counts every byte, while only the last kReceivedKept bytes are kept.
        mReceivedTotal += size;
        for (size_t i = 0; i < size; ++i) {
            mReceived.push_back(data[i]);
            if (mReceived.size() > kReceivedKept)
                mReceived.pop_front();
        }
    }
    for (size_t i = 0; i < size; ++i)
        Byte(data[i], out);
}

void ZotSimSerialShell::Prompt(std::string& out) {
    switch (mState) {
    case State::Login:
        out += std::string(kHost) + " login: ";
        break;
    case State::Password:
        out += "Password: ";
        break;
    case State::Shell:
    case State::Top:
        // Top shares the shell prompt, which is printed when top ends.
        out += "\x1b[1;32m" + mUser + "@" + kHost + "\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
        break;
    }
}

void ZotSimSerialShell::ReplaceLine(const std::string& text, std::string& out) {
    // Assumes the cursor sits at the end of the shown line. Each character is backspaced,
    // overwritten by a space and backspaced again.
    for (size_t i = 0; i < mLine.size(); ++i)
        out += "\b \b";
    mLine = text;
    out += mLine;
}

void ZotSimSerialShell::Byte(uint8_t c, std::string& out) {
    // While top runs only 'q' and Ctrl+C count, and every other byte, escapes included, is
    // dropped.
    if (mState == State::Top) {
        if (c == 'q' || c == 0x03)
            EndTop(out);
        return;
    }
    // Ctrl+C stops a running seq. Other bytes go on to the normal line editing below.
    if (mSeqRunning && c == 0x03) {
        mSeqRunning = false;
        out += "^C\r\n";
        Prompt(out);
        return;
    }
    // Escape sequences of the cursor keys: Up and Down walk the history.
    if (mEscape == 1) {
        mEscape = (c == '[' || c == 'O') ? 2 : 0;
        return;
    }
    if (mEscape == 2) {
        if (c >= 0x40 && c <= 0x7E) {
            mEscape = 0;
            // With history {ls, date} and position 2: Up shows "date" (1), Up shows "ls" (0), Down
            // shows "date" (1), Down gives an empty line (2), and a further Down does nothing.
            if (mState == State::Shell && c == 'A' && mHistoryPos > 0)
                ReplaceLine(mHistory[--mHistoryPos], out);
            else if (mState == State::Shell && c == 'B' && mHistoryPos < mHistory.size())
                ReplaceLine(++mHistoryPos < mHistory.size() ? mHistory[mHistoryPos] : std::string(), out);
        }
        return;
    }
    switch (c) {
    case 0x1B:
        mEscape = 1;
        return;
    case '\r':
    case '\n':
        Enter(out);
        return;
    case 0x08:
    case 0x7F:
        if (!mLine.empty()) {
            mLine.pop_back();
            // Nothing was echoed in the Password state, so nothing is erased.
            if (mState != State::Password)
                out += "\b \b";
        }
        return;
    case 0x03: // Ctrl+C
        out += "^C\r\n";
        mLine.clear();
        Prompt(out);
        return;
    case 0x15: // Ctrl+U
        ReplaceLine("", out);
        return;
    case 0x04: // Ctrl+D on an empty line logs out
        if (mState == State::Shell && mLine.empty())
            Run("exit", out);
        return;
    default:
        break;
    }
    // Only printable ASCII is kept, and the line stops growing at 200 characters.
    if (c < 0x20 || c > 0x7E || mLine.size() >= 200)
        return;
    mLine += char(c);
    if (mState != State::Password)
        out += char(c);
}

void ZotSimSerialShell::Enter(std::string& out) {
    out += "\r\n";
    const std::string line = mLine;
    mLine.clear();
    switch (mState) {
    case State::Login:
        // An empty line asks for the login again. Any user name is taken.
        if (!Words(line).empty()) {
            mUser = Words(line)[0];
            mState = State::Password;
        }
        Prompt(out);
        return;
    case State::Password:
        // Any password is accepted.
        mState = State::Shell;
        out += "Last login: on ttyS0\r\n\x1b[33mWelcome to the simulated target.\x1b[0m "
               "Type 'help' for the commands.\r\n";
        Prompt(out);
        return;
    case State::Shell:
        // Empty lines are not recorded and the oldest of 50 is dropped. The history position is
        // reset to just past the end even for an empty line.
        if (!line.empty()) {
            mHistory.push_back(line);
            if (mHistory.size() > 50)
                mHistory.erase(mHistory.begin());
        }
        mHistoryPos = mHistory.size();
        Run(line, out);
        return;
    // Byte returns early in Top and never calls Enter, so this case only keeps the switch
    // complete.
    case State::Top:
        return;
    }
}

void ZotSimSerialShell::Run(const std::string& line, std::string& out) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) {
        Prompt(out);
        return;
    }
    const std::string& cmd = w[0];
    if (cmd == "help") {
        out += "commands: help echo uname date ls colors clear seq top exit\r\n";
    } else if (cmd == "echo") {
        // Rest keeps the spacing between arguments as typed.
        out += Rest(line) + "\r\n";
    } else if (cmd == "uname") {
        out += (w.size() > 1 && w[1] == "-a") ? "Linux target 6.1.0-tovi #1 SMP x86_64 GNU/Linux\r\n"
                                              : "Linux\r\n";
    } else if (cmd == "date") {
        char text[64];
        const std::time_t t = std::time(nullptr);
        // Always UTC, from gmtime, whatever the local zone.
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S UTC %Y", std::gmtime(&t));
        out += std::string(text) + "\r\n";
    } else if (cmd == "ls") {
        out += "\x1b[1;34mbin\x1b[0m  \x1b[1;34metc\x1b[0m  \x1b[1;32mhello.sh\x1b[0m  notes.txt  "
               "\x1b[1;36mlog -> /var/log\x1b[0m\r\n";
    } else if (cmd == "colors") {
        for (int bold = 0; bold <= 1; ++bold) {
            for (int c = 30; c <= 37; ++c)
                out +=
                    "\x1b[" + std::to_string(bold) + ";" + std::to_string(c) + "m " + std::to_string(c) + " ";
            out += "\x1b[0m\r\n";
        }
        for (int c = 40; c <= 47; ++c)
            out += "\x1b[" + std::to_string(c) + "m " + std::to_string(c) + " ";
        out += "\x1b[0m\r\n";
    } else if (cmd == "clear") {
        out += "\x1b[H\x1b[2J";
    } else if (cmd == "seq") {
        uint64_t first = 1, last = 0;
        // "seq 5" prints 1 to 5 and "seq 3 5" prints 3 to 5. Other word counts or non-digits give
        // the usage line, and FIRST above LAST prints only the prompt.
        const bool ok = w.size() == 2   ? ParseNumber(w[1], last)
                        : w.size() == 3 ? ParseNumber(w[1], first) && ParseNumber(w[2], last)
                                        : false;
        if (!ok) {
            out += "seq: usage: seq [FIRST] LAST\r\n";
        } else if (first <= last) {
            // Printed by Tick, as room allows; the prompt follows the last number.
            mSeqNext = first;
            mSeqLast = last;
            mSeqRunning = true;
            return;
        }
    } else if (cmd == "top") {
        double seconds = 1.0;
        long count = -1;
        // Options are read in pairs. An unknown flag skips its pair, and a trailing flag without a
        // value is ignored.
        for (size_t i = 1; i + 1 < w.size(); i += 2) {
            // atof gives 0 for text that is not a number, which the clamp raises to 0.01 seconds.
            // -n likewise becomes at least 1, and the default -1 means no limit.
            if (w[i] == "-d")
                seconds = std::clamp(std::atof(w[i + 1].c_str()), 0.01, 60.0);
            else if (w[i] == "-n")
                count = std::max(1L, std::atol(w[i + 1].c_str()));
        }
        mTopInterval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        mTopLimit = count;
        mTopScreens = 0;
        mState = State::Top;
        // Hides the cursor and clears the screen. The first screen is drawn at once and the next
        // is due one interval later.
        out += "\x1b[?25l\x1b[H\x1b[2J";
        TopScreen(out);
        mNextTop = Clock::now() + mTopInterval;
        return;
    } else if (cmd == "exit" || cmd == "logout") {
        // The login prompt follows, because Prompt now sees the Login state.
        mState = State::Login;
        out += "\r\n";
    } else {
        out += "-sh: " + cmd + ": command not found\r\n";
    }
    Prompt(out);
}

void ZotSimSerialShell::TopScreen(std::string& out) {
    // A whole screen: cursor addressing, reverse video, colours, erase to end of line.
    ++mTopScreens;
    // A linear congruential generator over mTopSeed that gives 15-bit values. The seed carries
    // over between calls, so each screen differs.
    auto next = [this] {
        mTopSeed = mTopSeed * 1103515245u + 12345u;
        return (mTopSeed >> 16) & 0x7FFF;
    };
    char line[160];
    // Every line is redrawn from the home position and ends with erase-to-end-of-line, so no full
    // clear is needed between screens.
    out += "\x1b[H";
    std::snprintf(line, sizeof line, "top - screen %ld, load average: %u.%02u, %u.%02u, %u.%02u\x1b[K\r\n",
                  mTopScreens, next() % 4, next() % 100, next() % 4, next() % 100, next() % 4, next() % 100);
    out += line;
    std::snprintf(line, sizeof line,
                  "Tasks: \x1b[1m%3u\x1b[0m total, \x1b[1;32m%2u\x1b[0m running, %3u sleeping\x1b[K\r\n",
                  120 + next() % 10, 1 + next() % 4, 110 + next() % 10);
    out += line;
    std::snprintf(line, sizeof line, "%%Cpu(s): \x1b[1;31m%4.1f\x1b[0m us, %4.1f sy, %5.1f id\x1b[K\r\n",
                  double(next() % 500) / 10.0, double(next() % 200) / 10.0, double(next() % 1000) / 10.0);
    out += line;
    std::snprintf(line, sizeof line,
                  "\x1b[K\r\n\x1b[7m%7s %-8s  %2s  %2s %7s %6s %5s %5s %9s %-18s\x1b[0m\r\n", "PID", "USER",
                  "PR", "NI", "VIRT", "RES", "%CPU", "%MEM", "TIME+", "COMMAND");
    out += line;
    static const char* const kCommands[] = {"kworker/0:1", "sshd",  "systemd", "bash",        "cron",
                                            "rsyslogd",    "getty", "top",     "dbus-daemon", "udevd"};
    // Five header lines and 19 rows make 24 lines. The last row gets no line break, so the cursor
    // stays on the 24th line.
    for (int row = 0; row < 19; ++row) {
        const unsigned cpu = next() % 1000;
        std::snprintf(
            line, sizeof line, "%s%7u %-8s  20   0 %7u %6u %5.1f %5.1f %3u:%02u.%02u %-16s\x1b[0m\x1b[K",
            cpu > 800 ? "\x1b[1m" : "", 100 + next() % 30000, row % 3 ? "root" : "daemon",
            1000 + next() % 90000, 100 + next() % 9000, double(cpu) / 10.0, double(next() % 100) / 10.0,
            next() % 60, next() % 60, next() % 100, kCommands[next() % 10]);
        out += line;
        if (row < 18)
            out += "\r\n";
    }
}

void ZotSimSerialShell::EndTop(std::string& out) {
    mState = State::Shell;
    mNextTop = Clock::time_point::max();
    // Shows the cursor again, which Run hid when top started, and clears the screen.
    out += "\x1b[?25h\x1b[H\x1b[2J";
    Prompt(out);
}

ZotSimSerialShell::Clock::time_point ZotSimSerialShell::NextTick() const {
    // Not Clock::now(): a caller comparing it with its own reading of the
    // clock taken first would find the output not due yet, again and again.
    if (mSeqRunning)
        return Clock::time_point::min();
    // max means nothing is pending.
    return mState == State::Top ? mNextTop : Clock::time_point::max();
}

void ZotSimSerialShell::Tick(Clock::time_point now, size_t room, std::string& out) {
    if (mSeqRunning) {
        const size_t start = out.size();
        // Each number needs at most 22 bytes (20 digits and CR LF), so reserving 24 keeps the
        // output within room. With room 30, "1", "2" and "3" fit (9 bytes) and the fourth waits
        // for the next Tick.
        while (mSeqNext <= mSeqLast && out.size() - start + 24 <= room)
            out += std::to_string(mSeqNext++) + "\r\n";
        if (mSeqNext > mSeqLast) {
            mSeqRunning = false;
            Prompt(out);
        }
        return;
    }
    // A screen is drawn only with at least 4096 bytes of room. Otherwise it stays due and a later
    // Tick tries again.
    if (mState != State::Top || now < mNextTop || room < 4096)
        return;
    TopScreen(out);
    // The next screen is timed from this drawing, so a late Tick delays all that follow.
    mNextTop = now + mTopInterval;
    // With -n N, top ends right after its Nth screen.
    if (mTopLimit > 0 && mTopScreens >= mTopLimit)
        EndTop(out);
}

std::string ZotSimSerialShell::LastReceived() const {
    std::lock_guard<std::mutex> lock(mReceivedMutex);
    std::string hex, text;
    char byte[8];
    for (uint8_t c : mReceived) {
        std::snprintf(byte, sizeof byte, hex.empty() ? "%02x" : " %02x", c);
        hex += byte;
        // A backslash is shown escaped as \x5c, so the text cannot be mistaken for an escape made
        // by the dump.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += char(c);
        } else {
            std::snprintf(byte, sizeof byte, "\\x%02x", c);
            text += byte;
        }
    }
    // The byte count covers everything ever received, while the dump shows only the kept tail.
    return "received: " + std::to_string(mReceivedTotal) + " bytes\nlast: " + hex + "\ntext: " + text + "\n";
}
