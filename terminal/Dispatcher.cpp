/*
 * Carries out what the escape-sequence parser recognises, acting on a Terminal's screen state and
 * output. The parser calls through kCallbacks with the Terminal as its user pointer. C0 and C1
 * controls are looked up in kControls, ESC finals in escDispatch's switches, and CSI sequences in
 * kCsiFunctions through an index by intermediate and final byte. Each handler returns true when it
 * carried the function out, and false when the function is unknown, unsupported or only partly
 * supported; recognised unsupported functions are logged at Error. SGR, SM, DECSET, DSR, DA and
 * DECSCA are shared with the CSI handlers, which apply them parameter by parameter.
 */
#include "terminal/Dispatcher.h"

#include "terminal/Terminal.h"

#include <zotbase/ZotBase.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace terminal {

// Debug lines are built only when the logger would write them.
#define TLOG_DEBUG(t, ...)                                                                                   \
    do {                                                                                                     \
        if (Dispatcher::log(t).IsEnabled(ZotLogger::Level::Debug))                                           \
            Dispatcher::log(t).Debug(__VA_ARGS__);                                                           \
    } while (0)

namespace {

// Never marks bytes that the parser turns into sequences; execute refuses them.
enum class Exec : uint8_t { NoOp, Unsupported, Soh, Bs, Ht, Lf, Cr, Ind, Nel, Hts, Ri, Print, St, Never };

// A control's mnemonic for the log and what execute does with it.
struct ExecEntry {
    const char* name;
    Exec kind;
};

// C0 (0x00-0x1F) then C1 (0x80-0x9F). "Never" bytes are taken by the parser
// before they can be executed.
const ExecEntry kControls[64] = {
    {"NUL", Exec::NoOp},        {"SOH", Exec::Soh},         {"STX", Exec::NoOp},
    {"ETX", Exec::NoOp},        {"EOT", Exec::NoOp},        {"ENQ", Exec::Unsupported},
    {"ACK", Exec::NoOp},        {"BEL", Exec::Unsupported}, {"BS", Exec::Bs},
    {"HT", Exec::Ht},           {"LF", Exec::Lf},           {"VT", Exec::Lf},
    {"FF", Exec::Lf},           {"CR", Exec::Cr},           {"LS1", Exec::Unsupported},
    {"LS0", Exec::Unsupported}, {"DLE", Exec::NoOp},        {"DC1", Exec::Unsupported},
    {"DC2", Exec::Unsupported}, {"DC3", Exec::Unsupported}, {"DC4", Exec::Unsupported},
    {"NAK", Exec::NoOp},        {"SYN", Exec::NoOp},        {"ETB", Exec::NoOp},
    {"CAN", Exec::Unsupported}, {"EM", Exec::NoOp},         {"SUB", Exec::Unsupported},
    {"ESC", Exec::Never},       {"IS4", Exec::NoOp},        {"IS3", Exec::NoOp},
    {"IS2", Exec::NoOp},        {"IS1", Exec::NoOp},        {"PAD", Exec::Print},
    {"HOP", Exec::Print},       {"BPH", Exec::Unsupported}, {"NBH", Exec::Unsupported},
    {"IND", Exec::Ind},         {"NEL", Exec::Nel},         {"SSA", Exec::Unsupported},
    {"ESA", Exec::Unsupported}, {"HTS", Exec::Hts},         {"HTJ", Exec::Unsupported},
    {"VTS", Exec::Unsupported}, {"PLD", Exec::Unsupported}, {"PLU", Exec::Unsupported},
    {"RI", Exec::Ri},           {"SS2", Exec::Unsupported}, {"SS3", Exec::Unsupported},
    {"DCS", Exec::Never},       {"PU1", Exec::NoOp},        {"PU2", Exec::NoOp},
    {"STS", Exec::Unsupported}, {"CCH", Exec::Unsupported}, {"MW", Exec::Unsupported},
    {"SPA", Exec::Unsupported}, {"EPA", Exec::Unsupported}, {"SOS", Exec::Never},
    {"SGCI", Exec::Print},      {"SCI", Exec::Unsupported}, {"CSI", Exec::Never},
    {"ST", Exec::St},           {"OSC", Exec::Never},       {"PM", Exec::Never},
    {"APC", Exec::Never},
};

// Joins the parameters with commas for the Error log: {3, 0, 12} becomes "3,0,12", and no
// parameters give an empty string.
std::string joinParams(const ParseState& s) {
    std::string text;
    for (size_t i = 0; i < s.mParams.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(s.mParams[i]);
    }
    return text;
}

// Trampolines that fit the parser's plain function pointers; each casts the user pointer back to
// the Terminal it was given.
bool callExecute(void* user, uint8_t byte) {
    return Dispatcher::execute(*static_cast<Terminal*>(user), byte);
}
bool callPrint(void* user, uint8_t byte) {
    return Dispatcher::print(*static_cast<Terminal*>(user), byte);
}
bool callEsc(void* user, const ParseState& s, uint8_t final) {
    return Dispatcher::escDispatch(*static_cast<Terminal*>(user), s, final);
}
bool callCsi(void* user, const ParseState& s, uint8_t final) {
    return Dispatcher::csiDispatch(*static_cast<Terminal*>(user), s, final);
}
void callOsc(void* user, const ParseState& s) {
    Dispatcher::oscEnd(*static_cast<Terminal*>(user), s);
}
void callHook(void* user, const ParseState& s) {
    Dispatcher::dcsHook(*static_cast<Terminal*>(user), s);
}
void callUnhook(void* user, const ParseState& s) {
    Dispatcher::dcsUnhook(*static_cast<Terminal*>(user), s);
}

// The order must match the field order of ParserCallbacks.
const ParserCallbacks kCallbacks = {callExecute, callPrint, callEsc, callCsi, callOsc, callHook, callUnhook};

} // namespace

const ParserCallbacks& Dispatcher::callbacks() {
    return kCallbacks;
}

bool Dispatcher::print(Terminal& t, uint8_t byte) {
    // The screen receives the autowrap mode (DEC 7) and the insert mode (ANSI 4) with each printed
    // byte.
    t.mScreen.print(byte, t.decMode(7), t.ansiMode(4));
    return true;
}

bool Dispatcher::execute(Terminal& t, uint8_t byte) {
    // C0 bytes map to slots 0-31 and C1 bytes 0x80-0x9F to 32-63. For NEL (0x85) the slot is 0x85
    // - 0x80 + 0x20 = 37. Any other byte gets 64 and is refused.
    size_t slot = byte < 0x20 ? byte : (byte >= 0x80 && byte < 0xA0) ? byte - 0x80 + 0x20 : 64;
    if (slot >= 64)
        return false;
    const ExecEntry& e = kControls[slot];
    ScreenState& s = t.mScreen;
    switch (e.kind) {
    case Exec::NoOp:
        TLOG_DEBUG(t, "%s", e.name);
        return true;
    // SOH is logged at debug level but still reported as not done.
    case Exec::Soh:
        TLOG_DEBUG(t, "%s", e.name);
        return false;
    case Exec::Unsupported:
        t.mLog->Error("%s", e.name);
        return false;
    case Exec::Bs:
        TLOG_DEBUG(t, "BS");
        s.BS();
        return true;
    case Exec::Ht:
        TLOG_DEBUG(t, "HT");
        // HT moves like CHT with a count of 1.
        s.CHT(1);
        return true;
    // VT and FF share this case with LF.
    case Exec::Lf:
        TLOG_DEBUG(t, "%s", e.name);
        s.LF();
        return true;
    case Exec::Cr:
        TLOG_DEBUG(t, "CR");
        s.CR();
        return true;
    // IND is carried out as LF.
    case Exec::Ind:
        TLOG_DEBUG(t, "IND");
        s.LF();
        return true;
    case Exec::Nel:
        TLOG_DEBUG(t, "NEL");
        s.NEL();
        return true;
    case Exec::Hts:
        TLOG_DEBUG(t, "HTS");
        s.HTS();
        return true;
    case Exec::Ri:
        TLOG_DEBUG(t, "RI");
        s.RI();
        return true;
    // The table marks PAD, HOP and SGCI to be printed like ordinary characters.
    case Exec::Print:
        return print(t, byte);
    // ST outside a string and the Never bytes are not executed.
    case Exec::St:
    case Exec::Never:
        return false;
    }
    return false;
}

// Finals without an intermediate are handled first, then '#' for the DEC line functions. Any other
// intermediate is refused.
bool Dispatcher::escDispatch(Terminal& t, const ParseState& st, uint8_t final) {
    ScreenState& s = t.mScreen;
    const std::string& in = st.mIntermediates;
    if (in.empty()) {
        switch (final) {
        case 'c':
            RIS(t);
            return true;
        case 'D':
            TLOG_DEBUG(t, "IND");
            s.LF();
            return true;
        case 'E':
            TLOG_DEBUG(t, "NEL");
            s.NEL();
            return true;
        case 'H':
            TLOG_DEBUG(t, "HTS");
            s.HTS();
            return true;
        case 'M':
            TLOG_DEBUG(t, "RI");
            s.RI();
            return true;
        case '6':
            TLOG_DEBUG(t, "DECBI");
            s.DECBI();
            return true;
        case '9':
            TLOG_DEBUG(t, "DECFI");
            s.DECFI();
            return true;
        case '7':
            // Takes effect, but is reported as a failure.
            t.mLog->Error("DECSC");
            s.save_cursor();
            return false;
        case '8':
            t.mLog->Error("DECRC");
            s.restore_cursor();
            return false;
        default:
            break;
        }
        // These finals are recognised but unsupported and are logged by name; any other final
        // returns false without logging.
        static const struct {
            char final;
            const char* name;
        } kUnsupported[] = {{'N', "SS2"},  {'O', "SS3"},  {'`', "DMI"}, {'a', "INT"},
                            {'b', "EMI"},  {'d', "CMD"},  {'n', "LS2"}, {'o', "LS3"},
                            {'|', "LS3R"}, {'}', "LS2R"}, {'~', "LS1R"}};
        for (const auto& u : kUnsupported) {
            if (u.final == char(final)) {
                t.mLog->Error("%s", u.name);
                return false;
            }
        }
        return false;
    }
    if (in == "#") {
        switch (final) {
        case '8':
            TLOG_DEBUG(t, "DECALN");
            // DECALN is the only '#' function carried out; the line-size functions are logged and
            // refused.
            s.DECALN();
            return true;
        case '3':
            t.mLog->Error("DECDHL(top)");
            return false;
        case '4':
            t.mLog->Error("DECDHL(bottom)");
            return false;
        case '5':
            t.mLog->Error("DECSWL");
            return false;
        case '6':
            t.mLog->Error("DECDWL");
            return false;
        default:
            return false;
        }
    }
    // These character set designations are logged under a DDD name and refused: ")B" as DDD2, ")1"
    // as DDD1 and "(1" as DDD3.
    if ((in == ")" && final == '1') || (in == ")" && final == 'B') || (in == "(" && final == '1')) {
        t.mLog->Error("%s", final == 'B' ? "DDD2" : in == ")" ? "DDD1" : "DDD3");
        return false;
    }
    return false;
}

namespace {

// Indexing of the CSI table: the sequence's one intermediate or private
// marker (none, 0x20-0x2F, 0x3C-0x3F) times its final byte (0x40-0x7E).
constexpr size_t kCsiClasses = 1 + 16 + 4;
// 63 final bytes, 0x40 to 0x7E.
constexpr size_t kCsiFinals = 0x7F - 0x40;

// Class 0 means no intermediate, 1-16 cover 0x20-0x2F and 17-20 the markers 0x3C-0x3F. For example
// '$' (0x24) is 5 and '?' (0x3F) is 20. Anything else gives -1, which findCsi rejects.
int csiClass(char intermediate) {
    const auto c = uint8_t(intermediate);
    if (c == 0)
        return 0;
    if (c >= 0x20 && c <= 0x2F)
        return 1 + (c - 0x20);
    if (c >= 0x3C && c <= 0x3F)
        return 17 + (c - 0x3C);
    return -1;
}

using Csi = Dispatcher::CsiFunction;

// Handler shapes shared by many entries: a screen function of one or two
// parameters, logged as NAME(p1) or NAME(p1,p2).
template <void (ScreenState::*F)(uint32_t)> bool one(Terminal& t, const ParseState& s, const Csi& e) {
    // Only the first parameter is used; any later ones are ignored.
    TLOG_DEBUG(t, "%s(%u)", e.name, s.p(1));
    (Dispatcher::screen(t).*F)(s.p(1));
    return true;
}

// ED/EL and their selective forms (private marker '?').
template <bool (ScreenState::*F)(uint32_t, bool)> bool erase(Terminal& t, const ParseState& s, const Csi& e) {
    TLOG_DEBUG(t, "%s(%u)", e.name, s.p(1));
    // The bool tells ED or EL whether the erase is selective; it is true only for the '?' entries
    // DECSED and DECSEL.
    return (Dispatcher::screen(t).*F)(s.p(1), e.intermediate == '?');
}

template <void (ScreenState::*F)(uint32_t, uint32_t)>
bool two(Terminal& t, const ParseState& s, const Csi& e) {
    // Only the first two parameters reach the screen.
    TLOG_DEBUG(t, "%s(%u,%u)", e.name, s.p(1), s.p(2));
    (Dispatcher::screen(t).*F)(s.p(1), s.p(2));
    return true;
}

bool TBC(Terminal& t, const ParseState& s, const Csi& e) {
    TLOG_DEBUG(t, "%s(%u)", e.name, s.p(1));
    // The result is the screen's own, so a clear mode the screen rejects reports false.
    return Dispatcher::screen(t).TBC(s.p(1));
}

bool DECST8C(Terminal& t, const ParseState&, const Csi& e) {
    TLOG_DEBUG(t, "%s", e.name);
    Dispatcher::screen(t).DECST8C();
    return true;
}

bool SMRM(Terminal& t, const ParseState& s, const Csi& e) {
    bool ok = true;
    // Every parameter is applied even after one fails, because the call comes before the &&. For
    // CSI 4;20h, IRM succeeds but setting LNM returns false, so the whole sequence reports false.
    for (uint32_t p : s.mParams)
        ok = Dispatcher::SM(t, p, e.final == 'h') && ok;
    return ok;
}

bool DECSETRST(Terminal& t, const ParseState& s, const Csi& e) {
    bool ok = true;
    // The same pattern, for DEC private modes.
    for (uint32_t p : s.mParams)
        ok = Dispatcher::DECSET(t, p, e.final == 'h') && ok;
    return ok;
}

bool SGRs(Terminal& t, const ParseState& s, const Csi&) {
    // CSI m with no parameters acts as SGR 0.
    if (s.mParams.empty())
        return Dispatcher::SGR(t, 0);
    bool ok = true;
    for (uint32_t p : s.mParams)
        ok = Dispatcher::SGR(t, p) && ok;
    return ok;
}

bool DA(Terminal& t, const ParseState& s, const Csi&) {
    return Dispatcher::DA(t, s.p(1));
}

bool DSR(Terminal& t, const ParseState& s, const Csi&) {
    return Dispatcher::DSR(t, s.p(1));
}

bool DECSCA(Terminal& t, const ParseState& s, const Csi&) {
    return Dispatcher::DECSCA(t, s.p(1));
}

bool DECCRA(Terminal& t, const ParseState& s, const Csi& e) {
    // Eight parameters are logged, but parameters 5 and 8 are not passed to the screen.
    TLOG_DEBUG(t, "%s(%u,%u,%u,%u,%u,%u,%u,%u)", e.name, s.p(1), s.p(2), s.p(3), s.p(4), s.p(5), s.p(6),
               s.p(7), s.p(8));
    Dispatcher::screen(t).DECCRA(s.p(1), s.p(2), s.p(3), s.p(4), s.p(6), s.p(7));
    return true;
}

bool DECFRA(Terminal& t, const ParseState& s, const Csi& e) {
    // DECFRA with no parameters is refused before anything is logged.
    if (s.mParams.empty())
        return false;
    TLOG_DEBUG(t, "%s(%u,%u,%u,%u,%u)", e.name, s.p(1), s.p(2), s.p(3), s.p(4), s.p(5));
    Dispatcher::screen(t).DECFRA(s.p(1), s.p(2), s.p(3), s.p(4), s.p(5));
    return true;
}

// DECERA and its selective form DECSERA (final '{').
bool DECERA(Terminal& t, const ParseState& s, const Csi& e) {
    TLOG_DEBUG(t, "%s(%u,%u,%u,%u)", e.name, s.p(1), s.p(2), s.p(3), s.p(4));
    // The final byte selects the selective form: '{' is DECSERA.
    Dispatcher::screen(t).DECERA(s.p(1), s.p(2), s.p(3), s.p(4), e.final == '{');
    return true;
}

// Recognised but not supported: logged at Error with the parameters when
// their count fits the rule, and reported as not done.
enum class Rule : int8_t { Any, One, Two, AtLeastOne, EachParam };

// A parameter count outside the rule returns false without logging. EachParam logs one line per
// parameter, and the other rules log all parameters in one line. For TSS sent as CSI 3;4 SP E, a
// count of 2 fails One, so nothing is logged.
template <Rule R> bool unsupported(Terminal& t, const ParseState& s, const Csi& e) {
    const size_t count = s.mParams.size();
    if ((R == Rule::One && count != 1) || (R == Rule::Two && count != 2) ||
        (R == Rule::AtLeastOne && count < 1))
        return false;
    if (R == Rule::EachParam) {
        for (uint32_t p : s.mParams)
            Dispatcher::log(t).Error("%s(%u)", e.name, p);
        return false;
    }
    Dispatcher::log(t).Error("%s(%s)", e.name, joinParams(s).c_str());
    return false;
}

// Named instances for the table below.
constexpr auto kAny = unsupported<Rule::Any>;
constexpr auto kOne = unsupported<Rule::One>;
constexpr auto kTwo = unsupported<Rule::Two>;
constexpr auto kAtLeastOne = unsupported<Rule::AtLeastOne>;
constexpr auto kEach = unsupported<Rule::EachParam>;

using S = ScreenState;

// Entries may come in any order; CsiIndex finds them by class and final, so a pair listed twice
// keeps the later entry. HPA, HPR, VPR, HPB, VPB and HVP reuse the screen functions of CHA, CUF,
// CUD, CUB, CUU and CUP.
const Csi kCsiFunctions[] = {
    {0, '@', "ICH", one<&S::ICH>},
    {0, 'A', "CUU", one<&S::CUU>},
    {0, 'B', "CUD", one<&S::CUD>},
    {0, 'C', "CUF", one<&S::CUF>},
    {0, 'D', "CUB", one<&S::CUB>},
    {0, 'E', "CNL", one<&S::CNL>},
    {0, 'F', "CPL", one<&S::CPL>},
    {0, 'G', "CHA", one<&S::CHA>},
    {0, 'H', "CUP", two<&S::CUP>},
    {0, 'I', "CHT", one<&S::CHT>},
    {0, 'J', "ED", erase<&S::ED>},
    {0, 'K', "EL", erase<&S::EL>},
    {0, 'L', "IL", one<&S::IL>},
    {0, 'M', "DL", one<&S::DL>},
    {0, 'N', "EF", kAny},
    {0, 'O', "EA", kAny},
    {0, 'P', "DCH", one<&S::DCH>},
    {0, 'Q', "SEE", kAny},
    {0, 'R', "CPR", kAny},
    {0, 'S', "SU", one<&S::SU>},
    {0, 'T', "SD", one<&S::SD>},
    {0, 'U', "NP", kAny},
    {0, 'V', "PP", kAny},
    {0, 'W', "CTC", kEach},
    {0, 'X', "ECH", one<&S::ECH>},
    {0, 'Y', "CVT", kAny},
    {0, 'Z', "CBT", one<&S::CBT>},
    {0, '[', "SRS", kAny},
    {0, '\\', "PTX", kAny},
    {0, ']', "SDS", kAny},
    {0, '^', "SIMD", kAny},
    {0, '`', "HPA", one<&S::CHA>},
    {0, 'a', "HPR", one<&S::CUF>},
    {0, 'b', "REP", kAny},
    {0, 'c', "DA", DA},
    {0, 'd', "VPA", one<&S::VPA>},
    {0, 'e', "VPR", one<&S::CUD>},
    {0, 'f', "HVP", two<&S::CUP>},
    {0, 'g', "TBC", TBC},
    {0, 'h', "SM", SMRM},
    {0, 'i', "MC", kAny},
    {0, 'j', "HPB", one<&S::CUB>},
    {0, 'k', "VPB", one<&S::CUU>},
    {0, 'l', "RM", SMRM},
    {0, 'm', "SGR", SGRs},
    {0, 'n', "DSR", DSR},
    {0, 'o', "DAQ", kEach},
    {0, 'r', "DECSTBM", two<&S::DECSTBM>},
    {0, 's', "DECSLRM", two<&S::DECSLRM>},
    {' ', '@', "SL", one<&S::SL>},
    {' ', 'A', "SR", one<&S::SR>},
    {' ', 'B', "GSM", kAny},
    {' ', 'C', "GSS", kOne},
    {' ', 'D', "FNT", kAny},
    {' ', 'E', "TSS", kOne},
    {' ', 'F', "JFY", kEach},
    {' ', 'G', "SPI", kTwo},
    {' ', 'H', "QUAD", kEach},
    {' ', 'I', "SSU", kAny},
    {' ', 'J', "PFS", kAny},
    {' ', 'K', "SHS", kAny},
    {' ', 'L', "SVS", kAny},
    {' ', 'M', "IGS", kOne},
    {' ', 'O', "IDCS", kOne},
    {' ', 'P', "PPA", kAny},
    {' ', 'Q', "PPR", kAny},
    {' ', 'R', "PPB", kAny},
    {' ', 'S', "SPD", kAny},
    {' ', 'T', "DTA", kTwo},
    {' ', 'U', "SLH", kOne},
    {' ', 'V', "SLL", kOne},
    {' ', 'W', "FNK", kOne},
    {' ', 'X', "SPQR", kAny},
    {' ', 'Y', "SEF", kAny},
    {' ', 'Z', "PEC", kAny},
    {' ', '[', "SSW", kOne},
    {' ', '\\', "SACS", kAny},
    {' ', ']', "SAPV", kEach},
    {' ', '^', "STAB", kOne},
    {' ', '_', "GCC", kAny},
    {' ', '`', "TATE", kOne},
    {' ', 'a', "TALE", kOne},
    {' ', 'b', "TAC", kOne},
    {' ', 'c', "TCC", kAtLeastOne},
    {' ', 'd', "TSR", kOne},
    {' ', 'e', "SCO", kAny},
    {' ', 'f', "SRCS", kAny},
    {' ', 'g', "SCS", kOne},
    {' ', 'h', "SLS", kOne},
    {' ', 'i', "SPH", kOne},
    {' ', 'j', "SPL", kOne},
    {' ', 'k', "SCP", kOne},
    {'?', 'J', "DECSED", erase<&S::ED>},
    {'?', 'K', "DECSEL", erase<&S::EL>},
    {'?', 'W', "DECST8C", DECST8C},
    {'?', 'h', "DECSET", DECSETRST},
    {'?', 'l', "DECRST", DECSETRST},
    {'"', 'q', "DECSCA", DECSCA},
    {'$', 'v', "DECCRA", DECCRA},
    {'$', 'x', "DECFRA", DECFRA},
    {'$', 'z', "DECERA", DECERA},
    {'$', '{', "DECSERA", DECERA},
    {'>', 'c', "DA2", kAny},
    {'=', 'c', "DA3", kAny},
    {',', '|', "DECAC", kAny},
    {',', '}', "DECATC", kAny},
};

// Entry number + 1 by (class, final); 0 = no such function.
struct CsiIndex {
    // Zero-initialised, so every pair missing from the table reads 0.
    uint8_t slot[kCsiClasses][kCsiFinals] = {};
    CsiIndex() {
        // Slots store i + 1 in a uint8_t, so the table has to stay under 255 entries.
        static_assert(std::size(kCsiFunctions) < 255);
        for (size_t i = 0; i < std::size(kCsiFunctions); ++i) {
            const Csi& e = kCsiFunctions[i];
            // For example, DECSET ('?', 'h') lands in slot[20][0x28].
            slot[csiClass(e.intermediate)][uint8_t(e.final) - 0x40] = uint8_t(i + 1);
        }
    }
};

// Defined after kCsiFunctions in this file, so the table is initialised before the index is built
// from it.
const CsiIndex kCsiIndex;

} // namespace

ScreenState& Dispatcher::screen(Terminal& t) {
    return t.mScreen;
}

ZotLogger& Dispatcher::log(Terminal& t) {
    return *t.mLog;
}

std::span<const Dispatcher::CsiFunction> Dispatcher::csiFunctions() {
    return kCsiFunctions;
}

const Dispatcher::CsiFunction* Dispatcher::findCsi(const std::string& intermediates, uint8_t final) {
    // More than one intermediate, or a final outside 0x40-0x7E, never matches.
    if (intermediates.size() > 1 || final < 0x40 || final > 0x7E)
        return nullptr;
    const int c = csiClass(intermediates.empty() ? 0 : intermediates[0]);
    if (c < 0)
        return nullptr;
    const uint8_t slot = kCsiIndex.slot[c][final - 0x40];
    return slot ? &kCsiFunctions[slot - 1] : nullptr;
}

bool Dispatcher::csiDispatch(Terminal& t, const ParseState& st, uint8_t final) {
    const CsiFunction* e = findCsi(st.mIntermediates, final);
    // Unknown sequences return false without logging.
    return e && e->handler(t, st, *e);
}

void Dispatcher::oscEnd(Terminal& t, const ParseState& s) {
    // OSC strings are not carried out; their text is logged at Error.
    t.mLog->Error("OSC[%s]", s.mString.c_str());
}

void Dispatcher::dcsHook(Terminal& t, const ParseState&) {
    TLOG_DEBUG(t, "p_hook");
}

void Dispatcher::dcsUnhook(Terminal& t, const ParseState& s) {
    TLOG_DEBUG(t, "p_unhook str=[%s]", s.mString.c_str());
    // The parser collects the DCS string, and it is only logged when the string ends.
    t.mLog->Error("DCS[%s]", s.mString.c_str());
}

bool Dispatcher::SGR(Terminal& t, uint32_t p) {
    TLOG_DEBUG(t, "SGR(%u)", p);
    ScreenState& s = t.mScreen;
    uint64_t a = s.attributes();
    // brighter adds 8 to the palette index for 30-37 and 40-47 when bold is already set. SGR 1;31
    // gives paletteColour(9), while 31;1 gives paletteColour(1), because each parameter sees the
    // attributes left by the previous one.
    const unsigned brighter = hasFlag(a, kBold) ? 8 : 0; // bold as it was before this parameter
    // The foreground colour sits in bits 0-23 of the attribute word and the background in bits
    // 24-47.
    const uint64_t fgMask = 0xFFFFFFull, bgMask = 0xFFFFFFull << 24;
    switch (p) {
    case 0:
        // SGR 0 replaces everything, colours included, with the terminal's default attributes.
        a = Terminal::defaultAttributes();
        break;
    case 1:
        a |= flagBits(kBold);
        break;
    case 4:
        a |= flagBits(kUnderline);
        break;
    case 5:
        a |= flagBits(kBlink);
        break;
    case 7:
        a |= flagBits(kReverse);
        break;
    case 8:
        a |= flagBits(kConcealed);
        break;
    case 22:
        a &= ~flagBits(kBold);
        break;
    case 24:
        a &= ~flagBits(kUnderline);
        break;
    case 25:
        a &= ~flagBits(kBlink);
        break;
    case 27:
        a &= ~flagBits(kReverse);
        break;
    case 28:
        a &= ~flagBits(kConcealed);
        break;
    case 39:
        // 39 and 49 set palette entries 7 and 0 directly.
        a = (a & ~fgMask) | Terminal::paletteColour(7);
        break;
    case 49:
        a = (a & ~bgMask) | (uint64_t(Terminal::paletteColour(0)) << 24);
        break;
    default:
        if (p >= 30 && p <= 37) {
            a = (a & ~fgMask) | Terminal::paletteColour(p - 30 + brighter);
            break;
        }
        if (p >= 40 && p <= 47) {
            a = (a & ~bgMask) | (uint64_t(Terminal::paletteColour(p - 40 + brighter)) << 24);
            break;
        }
        // Any other parameter, such as 38, leaves the attributes unchanged and returns false.
        return false;
    }
    s.setAttributes(a);
    return true;
}

bool Dispatcher::SM(Terminal& t, uint32_t p, bool on) {
    TLOG_DEBUG(t, "%s(%u)", on ? "SM" : "RM", p);
    // Only the low byte selects the mode, so 260 acts as mode 4.
    const uint32_t mode = p & 0xFF;
    // The mode is stored before the result is decided, so unsupported modes are recorded too.
    t.setAnsiMode(mode, on);
    if (mode == 4)
        return true; // IRM
    if (mode == 20)
        return !on; // LNM: only the reset state is supported
    return false;
}

bool Dispatcher::DECSET(Terminal& t, uint32_t p, bool on) {
    TLOG_DEBUG(t, "%s(%u)", on ? "DECSET" : "DECRST", p);
    // Every value is stored as given. The result says whether that state is honoured: DECCKM,
    // DECSCLM and DECOM only when reset, DECARM only when set.
    t.setDecMode(p, on);
    switch (p) {
    case 1: // DECCKM
    case 4: // DECSCLM
    case 6: // DECOM
        return !on;
    case 3:
        // Mode 3 switches between 132 and 80 columns.
        DECCOLM(t, on ? 132 : 80);
        return true;
    case 5:  // DECSCNM
    case 7:  // DECAWM
    case 25: // DECTCEM
        return true;
    case 8: // DECARM
        return on;
    default:
        return false;
    }
}

bool Dispatcher::DSR(Terminal& t, uint32_t p) {
    TLOG_DEBUG(t, "DSR(%u)", p);
    if (p == 5) {
        // Replies begin with the single byte 0x9B, which kControls lists as CSI.
        t.output("%c%un", 0x9B, 0u);
        return true;
    }
    if (p == 6) {
        t.output("%c%u;%uR", 0x9B, t.mScreen.row(), t.mScreen.col());
        return true;
    }
    // Other requests from 0 to 4 are accepted without a reply; higher ones are refused.
    return p <= 4;
}

bool Dispatcher::DA(Terminal& t, uint32_t p) {
    TLOG_DEBUG(t, "DA(%u)", p);
    // Only parameter 0 is answered, with a fixed byte string appended as it is.
    if (p != 0)
        return false;
    static const uint8_t kReply[] = {0x9B, '?', '1', ';', '2', '1', ';', '2', '2', 'c'};
    t.append(kReply, sizeof(kReply));
    return true;
}

bool Dispatcher::DECSCA(Terminal& t, uint32_t p) {
    TLOG_DEBUG(t, "DECSCA(%u)", p);
    ScreenState& s = t.mScreen;
    // 1 sets kProtected in the current attributes, and 0 and 2 clear it; any other value changes
    // nothing and returns false.
    if (p == 1) {
        s.setAttributes(s.attributes() | flagBits(kProtected));
        return true;
    }
    if (p == 0 || p == 2) {
        s.setAttributes(s.attributes() & ~flagBits(kProtected));
        return true;
    }
    return false;
}

void Dispatcher::DECCOLM(Terminal& t, uint32_t columns) {
    TLOG_DEBUG(t, "DECCOLM(%u)", columns);
    ScreenState& s = t.mScreen;
    // Nothing changes when the width is already right, so the margins survive a repeated DECCOLM.
    if (s.width(true) == columns)
        return;
    // The screen keeps its number of rows; a scrolling region does not shrink it.
    s.resize(columns, s.height(true));
    // After a resize, both margins are reset with (0, 0).
    s.DECSTBM(0, 0);
    s.DECSLRM(0, 0);
}

void Dispatcher::RIS(Terminal& t) {
    TLOG_DEBUG(t, "RIS");
    // ESC c hands the whole reset to the Terminal.
    t.fullReset();
}

} // namespace terminal
