#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// `zorvanetovi ctl COMMAND ...`: one request to the running program's
// control socket, its answer printed (as text, or the answer line itself
// with --json), the answer's code as the exit status (0 done, 1 not done or
// timed out, 2 usage, 3 no running program or no Tovi).
class ZocControlClient {
public:
    // `args` are the words after "ctl". Reads standard input for "type -".
    static int Main(const std::vector<std::string>& args, FILE* out, FILE* err);

    // The command line as a request (the "cmd" and its arguments), how long
    // to wait for the answer, and the options that are the client's own.
    struct Parsed {
        std::string command; // the first word
        nlohmann::json request;
        int answerTimeoutMs = 0;
        bool json = false;
        bool help = false;
        bool readStdin = false; // type -
        std::string socket;     // --socket PATH
    };
    // False with `error` on a usage error. Relative host paths are made
    // absolute against `cwd`.
    static bool Parse(const std::vector<std::string>& args, const std::string& cwd, Parsed& out,
                      std::string& error);
    // The answer as a person reads it (empty for commands that only act).
    static std::string FormatText(const std::string& command, const nlohmann::json& answer);

    static const char* HelpText();
};
