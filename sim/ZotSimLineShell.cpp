/*
 * Runs a minimal echoing shell on bytes from a serial line. Input records statistics under
 * mStatusMutex, then feeds each byte to Byte, which edits the current line and hands it to Run on
 * CR or LF. Run appends replies to mOut, and Take drains mOut in pieces, producing a requested
 * test pattern in place between earlier text and the next prompt.
 */
#include "sim/ZotSimLineShell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void ZotSimLineShell::Input(const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> lock(mStatusMutex);
        for (size_t i = 0; i < size; ++i) {
            // FNV-1a over every byte received; mLast keeps only the newest kLastKept bytes for
            // Status.
            mHash = (mHash ^ data[i]) * 0x100000001b3ULL;
            mLast.push_back(data[i]);
            if (mLast.size() > kLastKept)
                mLast.pop_front();
        }
        mReceived += size;
    }
    for (size_t i = 0; i < size; ++i)
        Byte(data[i]);
}

void ZotSimLineShell::Byte(uint8_t c) {
    // An LF right after a CR is dropped, so CR LF ends one line, not two.
    const bool afterCr = mLastWasCr;
    mLastWasCr = c == '\r';
    if (c == '\n' && afterCr)
        return; // CR LF: the CR ended the line
    if (c == '\r' || c == '\n') {
        mOut += "\r\n";
        const std::string line = mLine;
        mLine.clear();
        mLineLength = 0;
        Run(line);
        mOut += kPrompt;
        return;
    }
    if (c == 0x7F || c == '\b') {
        // mLineLength counts echoed characters even past kMaxLine while mLine stores at most
        // kMaxLine; a stored character is removed only when the two agree, so erasing past the cap
        // first uncounts the unstored ones.
        if (mLineLength > 0) {
            if (mLine.size() == mLineLength)
                mLine.pop_back();
            --mLineLength;
            mOut += "\b \b";
        }
        return;
    }
    mOut += char(c);
    if (mLine.size() < kMaxLine)
        mLine += char(c);
    ++mLineLength;
}

void ZotSimLineShell::Run(const std::string& line) {
    const size_t start = line.find_first_not_of(' ');
    // Blank lines and lines starting with '#' produce no output, yet Byte still appends a prompt.
    if (start == std::string::npos || line[start] == '#')
        return;
    const size_t end = line.find(' ', start);
    const std::string cmd = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string args;
    if (end != std::string::npos) {
        const size_t a = line.find_first_not_of(' ', end);
        if (a != std::string::npos)
            args = line.substr(a);
    }
    if (cmd == "echo") {
        mOut += args + "\r\n";
    } else if (cmd == "uname") {
        mOut += args == "-a" ? "Linux target 6.1.0-sim #1 SMP x86_64 GNU/Linux\r\n" : "Linux\r\n";
    } else if (cmd == "help") {
        mOut += "commands: echo TEXT, uname [-a], pattern N, help\r\n";
    } else if (cmd == "pattern") {
        char* stop = nullptr;
        const unsigned long long n = std::strtoull(args.c_str(), &stop, 10);
        // Digits only: an empty argument, trailing text such as "12x", or more than kMaxPattern is
        // refused.
        if (args.empty() || *stop != '\0' || n > kMaxPattern) {
            mOut += "pattern: give a byte count up to " + std::to_string(kMaxPattern) + "\r\n";
            return;
        }
        if (mPatternLeft != 0) {
            mOut += "pattern: busy\r\n";
            return;
        }
        // Produced as the line drains (Take), between what is queued now and
        // the prompt that follows.
        mPatternLeft = n;
        mPatternIndex = 0;
        // Marks where the pattern goes; the prompt Byte appends next lands after this point.
        mPatternAt = mOut.size();
    } else {
        mOut += "sh: " + cmd + ": command not found\r\n";
    }
}

std::string ZotSimLineShell::Take(size_t max) {
    std::string out;
    while (out.size() < max && HasOutput()) {
        // Queued text before the pattern, then the pattern, then the rest.
        const size_t textEnd = mPatternLeft != 0 ? mPatternAt : mOut.size();
        if (mOutPos < textEnd) {
            const size_t n = std::min(max - out.size(), textEnd - mOutPos);
            out.append(mOut, mOutPos, n);
            mOutPos += n;
            continue;
        }
        if (mPatternLeft != 0) {
            const uint64_t n = std::min<uint64_t>(max - out.size(), mPatternLeft);
            for (uint64_t i = 0; i < n; ++i)
                out += PatternByte(mPatternIndex++);
            mPatternLeft -= n;
            // Once the pattern is done, CR LF is inserted where it was, just ahead of the unsent
            // text that follows.
            if (mPatternLeft == 0)
                mOut.insert(mPatternAt, "\r\n");
        }
    }
    // The buffer is reset only when fully drained, which keeps mPatternAt valid while a pattern is
    // pending.
    if (mOutPos == mOut.size() && mPatternLeft == 0) {
        mOut.clear();
        mOutPos = 0;
    }
    {
        std::lock_guard<std::mutex> lock(mStatusMutex);
        mSent += out.size();
    }
    return out;
}

std::string ZotSimLineShell::Status() const {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    std::string text;
    char byte[8];
    for (uint8_t c : mLast) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += char(c);
        } else {
            // Non-printable bytes and backslash are shown as \xNN, so the text stays unambiguous.
            std::snprintf(byte, sizeof byte, "\\x%02x", c);
            text += byte;
        }
    }
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(mHash));
    return "received: " + std::to_string(mReceived) + " bytes\nfnv1a: " + hash +
           "\nsent: " + std::to_string(mSent) + " bytes\nlast: " + text + "\n";
}
