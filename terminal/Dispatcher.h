#pragma once
#include "terminal/Parser.h"

#include <cstdint>
#include <span>
#include <string>

class ZotLogger;

namespace terminal {

class ScreenState;
class Terminal;

// The state layer between the parser and the screen: the C0/C1, ESC and CSI
// dispatch tables, the control functions that need the emulator (modes,
// attributes, replies, resets) and the log line of every function. Stateless;
// everything lives in the Terminal it is given.
class Dispatcher {
public:
    struct CsiFunction;
    using CsiHandler = bool (*)(Terminal& t, const ParseState& s, const CsiFunction& self);
    // One control sequence: its intermediate or private marker (0 for none),
    // final byte, name (as logged) and handler.
    struct CsiFunction {
        char intermediate;
        char final;
        const char* name;
        CsiHandler handler;
    };
    static std::span<const CsiFunction> csiFunctions();
    // The function of a sequence, or null when the table has none.
    static const CsiFunction* findCsi(const std::string& intermediates, uint8_t final);
    // What the table's handlers act on.
    static ScreenState& screen(Terminal& t);
    static ZotLogger& log(Terminal& t);

    // The table handed to Parser::write; `user` is the Terminal.
    static const ParserCallbacks& callbacks();

    static bool execute(Terminal& t, uint8_t byte);
    static bool print(Terminal& t, uint8_t byte);
    static bool escDispatch(Terminal& t, const ParseState& s, uint8_t final);
    static bool csiDispatch(Terminal& t, const ParseState& s, uint8_t final);
    static void oscEnd(Terminal& t, const ParseState& s);
    static void dcsHook(Terminal& t, const ParseState& s);
    static void dcsUnhook(Terminal& t, const ParseState& s);

    static bool SGR(Terminal& t, uint32_t p);
    static bool SM(Terminal& t, uint32_t p, bool on);
    static bool DECSET(Terminal& t, uint32_t p, bool on);
    static bool DSR(Terminal& t, uint32_t p);
    static bool DA(Terminal& t, uint32_t p);
    static bool DECSCA(Terminal& t, uint32_t p);
    static void DECCOLM(Terminal& t, uint32_t columns);
    static void RIS(Terminal& t);
};

} // namespace terminal
