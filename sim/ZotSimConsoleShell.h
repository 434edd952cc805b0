#pragma once
#include <string>

class ZotSimConsole;

// The target's console answering the lines typed on it after boot, just
// enough for a script to log in and run a command:
//   "login: NAME"      -> "Password: "
//   "Password: ..."    -> "NAME@zotsim:~$ "
//   "...:~$ echo ARGS" -> ARGS, then the prompt again
//   "...:~$ uname"     -> "ZotSim", "...:~$ " with anything else -> "sh: CMD: command not found"
// Any other line gets nothing. Stateless: the line itself says where it is.
class ZotSimConsoleShell {
public:
    static constexpr const char* kPrompt = "@zotsim:~$ ";
    // `row` is the console row the cursor was on when Enter went down (the
    // console has already moved to the next line).
    static void OnEnter(ZotSimConsole& console, const std::string& row);
    // The answer to one typed line ("" for none; '\n' starts a new line).
    static std::string Answer(const std::string& row);
};
