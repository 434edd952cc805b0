/*
 * Decides each reply only from the text of the row just entered, so no login state is kept. The
 * row's leading text shows whether it was a login prompt, a password prompt or a shell prompt
 * line. OnEnter then types the reply onto the console one character at a time.
 */
#include "sim/ZotSimConsoleShell.h"

#include "sim/ZotSimConsole.h"

namespace {
std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}
} // namespace

std::string ZotSimConsoleShell::Answer(const std::string& row) {
    const std::string line = Trim(row);
    if (line.rfind("login:", 0) == 0) {
        const std::string user = Trim(line.substr(6));
        // A name after "login:" leads to the password prompt; an empty name repeats the login
        // prompt.
        return user.empty() ? "login: " : "Password: ";
    }
    if (line.rfind("Password:", 0) == 0)
        return std::string("user") + kPrompt;
    // Trim has removed the row's trailing blanks, so the prompt is searched without its own
    // trailing blank. The name before the first '@' is reused in the next prompt, and an empty
    // command just prints a new prompt.
    const size_t prompt = line.find(Trim(kPrompt));
    if (prompt == std::string::npos)
        return {};
    const std::string user = line.substr(0, line.find('@'));
    const std::string command = Trim(line.substr(prompt + Trim(kPrompt).size()));
    std::string out;
    if (command == "echo" || command.rfind("echo ", 0) == 0)
        out = Trim(command.substr(4)) + "\n";
    else if (command == "uname")
        out = "ZotSim\n";
    else if (!command.empty())
        out = "sh: " + command.substr(0, command.find(' ')) + ": command not found\n";
    return out + user + kPrompt;
}

void ZotSimConsoleShell::OnEnter(ZotSimConsole& console, const std::string& row) {
    for (char c : Answer(row)) {
        if (c == '\n')
            console.Enter();
        else
            console.PutChar(c);
    }
}
