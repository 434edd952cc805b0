#pragma once
#include <string>
#include <vector>

class ZotSimDevice;

// The control commands of a simulated Tovi (control socket, `tovi-sim ctl`):
// one row per command with its help lines and its handler. `help` prints
// the rows' help in table order. Every answer is one or more lines; blocks
// of several lines end with an empty line. Control thread only.
class ZotSimCommands {
public:
    using Handler = std::string (*)(ZotSimDevice& device, const std::string& arg);
    struct Command {
        const char* name;
        // Help lines (without their two-space indent, the text in column 23);
        // nullptr for a command listed in another one's line.
        const char* help;
        Handler handler;
    };

    static const std::vector<Command>& Table();
    // The row named `name`, or nullptr.
    static const Command* Find(const std::string& name);
    // The answer to `help`.
    static std::string Help();
    // One command line: its word, then the rest as the argument (trailing
    // blanks dropped). Logs the line; an unknown word is an error answer.
    static std::string Run(ZotSimDevice& device, const std::string& line);
};
