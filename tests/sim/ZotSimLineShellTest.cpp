/*
 * Drives a simulated line shell by feeding bytes to Input and draining replies with Take. Each
 * line is echoed with CRLF and answered, then followed by the "target$ " prompt. Pattern output is
 * pulled in small pieces to show the prompt waits until the whole pattern is sent. Status counts
 * bytes in each direction and hashes all received bytes, so input split across calls must give the
 * same Status.
 */
#include "sim/ZotSimLineShell.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The 1 << 20 byte room (1 MiB) is far above any reply here, so one Take drains everything a
// single input produces.
std::string Say(ZotSimLineShell& shell, const std::string& text) {
    shell.Input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return shell.Take(1 << 20);
}
} // namespace

TEST(SimLineShellTest, EchoesAndAnswersLineByLine) {
    struct Case {
        const char* input;
        const char* output;
    };
    // Each case runs on a fresh shell. CR, LF and CRLF each end one line and are echoed as CRLF.
    // "\r\r" gives two empty lines, each with its prompt. 0x7F erases the x and echoes "\b \b". A
    // line starting with # gets only a prompt.
    const Case cases[] = {
        {"uname\r", "uname\r\nLinux\r\ntarget$ "},
        {"echo  hi there\n", "echo  hi there\r\nhi there\r\ntarget$ "},
        {"uname -a\r\n", "uname -a\r\nLinux target 6.1.0-sim #1 SMP x86_64 GNU/Linux\r\ntarget$ "},
        {"\r\r", "\r\ntarget$ \r\ntarget$ "},
        {"# note\r", "# note\r\ntarget$ "},
        {"ux\x7Fname\r", "ux\b \bname\r\nLinux\r\ntarget$ "},
        {"frob\r", "frob\r\nsh: frob: command not found\r\ntarget$ "},
        {"pattern 12x\r", "pattern 12x\r\npattern: give a byte count up to 16777216\r\ntarget$ "},
    };
    for (const Case& c : cases) {
        ZotSimLineShell shell;
        EXPECT_EQ(Say(shell, c.input), c.output) << c.input;
    }
}

TEST(SimLineShellTest, PatternComesInPiecesBeforeThePrompt) {
    ZotSimLineShell shell;
    const std::string cmd = "pattern 1000\r";
    shell.Input(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size());
    std::string out;
    // 97 does not divide the reply length, so the last piece is a partial one.
    while (shell.HasOutput())
        out += shell.Take(97);
    std::string pattern;
    for (int i = 0; i < 1000; ++i)
        pattern += ZotSimLineShell::PatternByte(uint64_t(i));
    EXPECT_EQ(out, "pattern 1000\r\n" + pattern + "\r\ntarget$ ");
    // 13 is the length of "pattern 1000\r": 7 + 1 + 4 + 1.
    EXPECT_NE(shell.Status().find("received: 13 bytes"), std::string::npos);
    // The sent count covers the echo, all 1000 pattern bytes and the prompt, which is exactly the
    // collected output.
    EXPECT_NE(shell.Status().find("sent: " + std::to_string(out.size()) + " bytes"), std::string::npos);
}

TEST(SimLineShellTest, StatusHashesEveryByteReceived) {
    ZotSimLineShell a, b;
    Say(a, "abc");
    Say(b, "ab");
    Say(b, "c");
    // "abc" in one call and "ab" then "c" in two must give identical Status, so the hash state
    // carries across Input calls.
    EXPECT_EQ(a.Status(), b.Status());
    // FNV-1a of "abc".
    EXPECT_NE(a.Status().find("fnv1a: e71fa2190541574b"), std::string::npos) << a.Status();
}
