#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// The target's serial line behind the virtual serial port (VCommData): a
// tiny line shell as a target's getty-less console would be. Every byte
// received is echoed (CR or LF as CR LF; CR LF counts once); a line end runs
// the line and prints the prompt "target$ ".
//
//   echo TEXT      TEXT
//   uname [-a]     the system name
//   pattern N      N bytes of the printable pattern 0x21 + (i % 94), then CR LF
//   help           the commands
//   # ...          nothing (a comment)
//
// Backspace/DEL removes the last character ("\b \b"). Lines are kept up to
// kMaxLine bytes; the rest of a longer line is echoed but not kept.
//
// Link thread only, except Status (any thread).
class ZotSimLineShell {
public:
    static constexpr size_t kMaxLine = 4096;
    static constexpr size_t kMaxPattern = size_t(16) << 20;
    static constexpr const char* kPrompt = "target$ ";

    // Bytes the line received; the answer is queued for Take.
    void Input(const uint8_t* data, size_t size);
    bool HasOutput() const { return mOutPos < mOut.size() || mPatternLeft != 0; }
    // Up to `max` bytes of queued answer.
    std::string Take(size_t max);

    // "received: N bytes", its FNV-1a hash, bytes sent, and the last bytes
    // received as escaped text (`tovi-sim ctl vcomm`).
    std::string Status() const;

    // The pattern byte at `index` (tests compare against it).
    static char PatternByte(uint64_t index) { return char(0x21 + index % 94); }

private:
    void Byte(uint8_t c);
    void Run(const std::string& line);

    std::string mLine;
    size_t mLineLength = 0; // bytes typed on the line, kept or not
    bool mLastWasCr = false;
    std::string mOut;
    size_t mOutPos = 0;
    uint64_t mPatternLeft = 0, mPatternIndex = 0;
    size_t mPatternAt = 0; // where in mOut the pattern goes

    mutable std::mutex mStatusMutex;
    uint64_t mReceived = 0, mSent = 0;
    uint64_t mHash = 0xcbf29ce484222325ULL;
    std::deque<uint8_t> mLast; // the last kLastKept bytes received
    static constexpr size_t kLastKept = 64;
};
