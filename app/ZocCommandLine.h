#pragma once
#include <cstdio>
#include <optional>

// The program's own options: --help and --version print and end the program;
// it takes no other options ("ctl" as the first word runs the script client
// instead, see ZocControlClient).
class ZocCommandLine {
public:
    // The exit status when the program should end now (after printing to
    // `out` or, for a usage error, to `err`); nothing when it should run.
    static std::optional<int> Handle(int argc, char** argv, FILE* out, FILE* err);
};
