#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// The simulated target's serial console as the Tovi routes it (VTermData): a
// small login shell that echoes what is typed and answers a few commands with
// colours and cursor movement, among them a full-screen redraw like top's.
//
//   login and password prompts (anything is accepted), then "user@target:~$ "
//   help, echo, uname [-a], date, ls, colors, clear, seq [FIRST] LAST,
//   top [-d SECONDS] [-n COUNT] (q or Ctrl+C ends it), exit / logout
//   line editing: Backspace/Delete, Ctrl+C (new prompt), Ctrl+U (kill line),
//   Up/Down (history)
//
// Serial thread only, except LastReceived (any thread).
class ZotSimSerialShell {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes typed on the terminal; what the console answers is appended to `out`.
    void Input(const uint8_t* data, size_t size, std::string& out);
    // Timed work (top's screens, long outputs), at most `room` bytes into `out`.
    void Tick(Clock::time_point now, size_t room, std::string& out);
    // When Tick has work: the time of the next top screen,
    // Clock::time_point::min() for output that is due already, or
    // Clock::time_point::max().
    Clock::time_point NextTick() const;
    // Back to the login prompt, as after a console reset; the prompt goes to `out`.
    void Restart(std::string& out);

    // "received: N bytes" and the last bytes in hex and as escaped text.
    std::string LastReceived() const;

private:
    enum class State { Login, Password, Shell, Top };

    void Byte(uint8_t c, std::string& out);
    void Enter(std::string& out);
    void Run(const std::string& line, std::string& out);
    void Prompt(std::string& out);
    void ReplaceLine(const std::string& text, std::string& out);
    void TopScreen(std::string& out);
    void EndTop(std::string& out);

    State mState = State::Login;
    std::string mLine;
    std::string mUser = "root";
    std::vector<std::string> mHistory;
    size_t mHistoryPos = 0;
    int mEscape = 0; // 0 none, 1 after ESC, 2 inside ESC [ (or ESC O)

    // top
    Clock::duration mTopInterval = std::chrono::seconds(1);
    Clock::time_point mNextTop = Clock::time_point::max();
    long mTopScreens = 0, mTopLimit = -1;
    uint32_t mTopSeed = 1;

    // seq: numbers still to print
    uint64_t mSeqNext = 0, mSeqLast = 0;
    bool mSeqRunning = false;

    mutable std::mutex mReceivedMutex;
    std::deque<uint8_t> mReceived; // the last kReceivedKept bytes
    uint64_t mReceivedTotal = 0;
    static constexpr size_t kReceivedKept = 64;
};
