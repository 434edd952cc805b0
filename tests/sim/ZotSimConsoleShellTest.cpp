// The target console's answers to typed lines, and a log-in typed through
// the keyboard as the Tovi would type it.
#include "sim/ZotSimConsoleShell.h"
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimKeyboard.h"

#include <gtest/gtest.h>

// Each row is a whole console line with its prompt. A row without a recognised prompt, or an empty
// row, gets no answer, and a login name of only spaces brings the login prompt back.
TEST(ZotSimConsoleShell, Answers) {
    struct Case {
        const char* row;
        const char* answer;
    } cases[] = {
        {"login: root                ", "Password: "},
        {"login:   ", "login: "},
        {"Password: secret", "user@zotsim:~$ "},
        {"root@zotsim:~$ echo hello  world ", "hello  world\nroot@zotsim:~$ "},
        {"root@zotsim:~$ uname", "ZotSim\nroot@zotsim:~$ "},
        {"root@zotsim:~$ ls -l", "sh: ls: command not found\nroot@zotsim:~$ "},
        {"root@zotsim:~$ ", "root@zotsim:~$ "},
        {"hello", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZotSimConsoleShell::Answer(c.row), c.answer) << c.row;
}

TEST(ZotSimConsoleShell, TypedLogIn) {
    ZotSimConsole console;
    ZotSimKeyboard keyboard(console);
    // The target prints the first prompt itself, and the keyboard then types the answers to it.
    for (char c : std::string("login: "))
        console.PutChar(c);
    // Each newline ends a row, which the shell answers after the typed text.
    keyboard.TypeText("root\nsecret\necho hi\n");
    EXPECT_EQ(console.Text(), "login: root\nPassword: secret\nuser@zotsim:~$ echo hi\nhi\nuser@zotsim:~$\n");
}
