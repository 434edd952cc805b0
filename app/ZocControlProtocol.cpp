/*
 * Turns one line of control-socket JSON into a checked Request, and builds the answer and request
 * lines sent back and forth. ParseRequest caps the line's size and its nesting (DepthWithin)
 * before nlohmann::json parses it. It then checks the version, the id and the command name against
 * kCommands, and lets an Args reader check each command's members by type and bounds, filling the
 * Request fields. ParseKeyCombo and CheckPattern are called from ParseRequest for "combos" and
 * "pattern", while ParseRegion reads the X,Y,W,H text form. Answer and RequestLine write one JSON
 * object per line, replacing invalid UTF-8.
 */
#include "app/ZocControlProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <regex.h>

using nlohmann::json;

namespace {
// Deepest array or object nesting a request may have; it is checked on the raw text before
// json::parse, so a deeply nested line is refused without building its tree.
constexpr int kMaxDepth = 8;

// Pairs each Command with its wire name; kCommands is searched by name in ParseRequest and by
// command in CommandName.
struct CommandInfo {
    ZocControlProtocol::Command command;
    const char* name;
};
constexpr CommandInfo kCommands[] = {
    {ZocControlProtocol::Command::Status, "status"},
    {ZocControlProtocol::Command::Type, "type"},
    {ZocControlProtocol::Command::Key, "key"},
    {ZocControlProtocol::Command::MouseMove, "mouse-move"},
    {ZocControlProtocol::Command::MouseClick, "mouse-click"},
    {ZocControlProtocol::Command::MouseScroll, "mouse-scroll"},
    {ZocControlProtocol::Command::Power, "power"},
    {ZocControlProtocol::Command::Leds, "leds"},
    {ZocControlProtocol::Command::Screenshot, "screenshot"},
    {ZocControlProtocol::Command::Text, "text"},
    {ZocControlProtocol::Command::WaitText, "wait-text"},
    {ZocControlProtocol::Command::DiskMount, "disk-mount"},
    {ZocControlProtocol::Command::DiskUnmount, "disk-unmount"},
    {ZocControlProtocol::Command::DiskStatus, "disk-status"},
    {ZocControlProtocol::Command::DiskPut, "disk-put"},
    {ZocControlProtocol::Command::DiskGet, "disk-get"},
    {ZocControlProtocol::Command::DiskLs, "disk-ls"},
    {ZocControlProtocol::Command::RecordStart, "record-start"},
    {ZocControlProtocol::Command::RecordStop, "record-stop"},
};

// A key's name and the one-byte code ParseKeyCombo places in KeyCombo::usages for it.
struct KeyName {
    const char* name;
    uint8_t usage;
};
// Keys by name (letters and digits are handled apart); several names for
// some keys, as people write them.
constexpr KeyName kKeys[] = {
    {"enter", 0x28},
    {"return", 0x28},
    {"escape", 0x29},
    {"esc", 0x29},
    {"backspace", 0x2A},
    {"tab", 0x2B},
    {"space", 0x2C},
    {"minus", 0x2D},
    {"equal", 0x2E},
    {"bracketleft", 0x2F},
    {"bracketright", 0x30},
    {"backslash", 0x31},
    {"semicolon", 0x33},
    {"apostrophe", 0x34},
    {"grave", 0x35},
    {"comma", 0x36},
    {"period", 0x37},
    {"slash", 0x38},
    {"capslock", 0x39},
    {"printscreen", 0x46},
    {"print", 0x46},
    {"scrolllock", 0x47},
    {"pause", 0x48},
    {"insert", 0x49},
    {"home", 0x4A},
    {"pageup", 0x4B},
    {"prior", 0x4B},
    {"delete", 0x4C},
    {"del", 0x4C},
    {"end", 0x4D},
    {"pagedown", 0x4E},
    {"next", 0x4E},
    {"right", 0x4F},
    {"left", 0x50},
    {"down", 0x51},
    {"up", 0x52},
    {"numlock", 0x53},
    {"menu", 0x65},
    {"-", 0x2D},
    {"=", 0x2E},
    {"[", 0x2F},
    {"]", 0x30},
    {"\\", 0x31},
    {";", 0x33},
    {"'", 0x34},
    {"`", 0x35},
    {",", 0x36},
    {".", 0x37},
    {"/", 0x38},
};
// `bit` is the modifier's single bit in KeyCombo::modifiers; ParseKeyCombo also derives the
// modifier's usage code from that bit's position.
struct ModifierName {
    const char* name;
    uint8_t bit;
};
// Left-hand modifiers use the low four bits and right-hand ones the high four; several names share
// a bit, e.g. super, win, meta, gui and cmd all give 0x08.
constexpr ModifierName kModifiers[] = {
    {"ctrl", 0x01},   {"control", 0x01}, {"shift", 0x02}, {"alt", 0x04},    {"super", 0x08},
    {"win", 0x08},    {"meta", 0x08},    {"gui", 0x08},   {"cmd", 0x08},    {"rctrl", 0x10},
    {"rshift", 0x20}, {"ralt", 0x40},    {"altgr", 0x40}, {"rsuper", 0x80},
};

// Lowercase copy; the cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as
// negative values.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Nesting depth of a JSON text outside its strings; stops counting past `limit`.
bool DepthWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false, escaped = false;
    // Quotes and backslash escapes are tracked so brackets inside strings are skipped, e.g.
    // {"a":"[[["} counts depth 1. Closers only decrement; unbalanced text is left for json::parse
    // to refuse.
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Returns as soon as an opener passes the limit: with limit 8, the ninth nested '['
            // gives false.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// Argument readers: each checks the type and bounds of one member.
class Args {
public:
    // Holds references to the request object and the caller's error string, so both must outlive
    // the reader. Each reader writes its message and returns false, so readers chain with && and
    // the first failure's message stands.
    Args(const json& object, std::string& error) : mObject(object), mError(error) {}

    // False when a member other than the envelope and `allowed` is present.
    bool Only(std::initializer_list<const char*> allowed) {
        // The envelope members v, id and cmd are always allowed; any other key not in `allowed`
        // fails, its name cut to 40 bytes in the message.
        for (auto it = mObject.begin(); it != mObject.end(); ++it) {
            const std::string& key = it.key();
            if (key == "v" || key == "id" || key == "cmd")
                continue;
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }))
                return Fail("unknown argument \"" + key.substr(0, 40) + "\"");
        }
        return true;
    }
    bool Has(const char* key) const { return mObject.contains(key); }
    bool String(const char* key, std::string& out, size_t maxBytes, bool required, bool allowEmpty = false) {
        // An absent, optional member leaves `out` untouched, so a caller's default survives
        // (MouseClick's "left", DiskLs's "/"). Checks run in order: type, length, emptiness, zero
        // byte.
        auto it = mObject.find(key);
        if (it == mObject.end())
            return required ? Fail(std::string("missing \"") + key + "\"") : true;
        if (!it->is_string())
            return Fail(std::string("\"") + key + "\" must be a string");
        const std::string& value = it->get_ref<const std::string&>();
        if (value.size() > maxBytes)
            return Fail(std::string("\"") + key + "\" is longer than " + std::to_string(maxBytes) + " bytes");
        if (value.empty() && !allowEmpty)
            return Fail(std::string("\"") + key + "\" is empty");
        if (value.find('\0') != std::string::npos)
            return Fail(std::string("\"") + key + "\" holds a zero byte");
        out = value;
        return true;
    }
    bool Int(const char* key, int& out, int min, int max, bool required) {
        auto it = mObject.find(key);
        if (it == mObject.end())
            return required ? Fail(std::string("missing \"") + key + "\"") : true;
        if (!it->is_number_integer())
            return Fail(std::string("\"") + key + "\" must be an integer");
        // Unsigned JSON numbers are clamped to INT64_MAX before the range check, so a value such
        // as 2^64-1 is reported out of range instead of wrapping negative; the int cast below
        // keeps every bit because the value lies within min..max.
        const int64_t value = it->is_number_unsigned()
                                  ? int64_t(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX))
                                  : it->get<int64_t>();
        if (value < min || value > max)
            return Fail(std::string("\"") + key + "\" must be from " + std::to_string(min) + " to " +
                        std::to_string(max));
        out = int(value);
        return true;
    }
    // Seconds (integer or fraction) as milliseconds.
    bool Seconds(const char* key, int& outMs, int maxMs) {
        // Always optional: absent leaves outMs as it was. Any JSON number is accepted, e.g. 1.5
        // becomes 1500 ms after rounding; negative, non-finite and over-limit values fail, with
        // the limit shown in whole seconds (maxMs / 1000).
        auto it = mObject.find(key);
        if (it == mObject.end())
            return true;
        if (!it->is_number())
            return Fail(std::string("\"") + key + "\" must be a number of seconds");
        const double seconds = it->get<double>();
        if (!std::isfinite(seconds) || seconds < 0 || seconds * 1000 > double(maxMs))
            return Fail(std::string("\"") + key + "\" must be from 0 to " + std::to_string(maxMs / 1000) +
                        " seconds");
        outMs = int(std::lround(seconds * 1000));
        return true;
    }
    bool Region(std::optional<ZocControlProtocol::Region>& out) {
        auto it = mObject.find("region");
        if (it == mObject.end())
            return true;
        // Needs exactly four integers [x, y, width, height], each 0..kMaxRegion, with width and
        // height at least 1, so [0, 0, 0, 10] fails on the width; unsigned values are clamped as
        // in Int.
        if (!it->is_array() || it->size() != 4 ||
            !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_number_integer(); }))
            return Fail("\"region\" must be [x, y, width, height]");
        int v[4];
        for (int i = 0; i < 4; ++i) {
            const json& e = (*it)[size_t(i)];
            const int64_t n = e.is_number_unsigned()
                                  ? int64_t(std::min<uint64_t>(e.get<uint64_t>(), INT64_MAX))
                                  : e.get<int64_t>();
            if (n < 0 || n > ZocControlProtocol::kMaxRegion || (i >= 2 && n < 1))
                return Fail("\"region\" is out of range");
            v[i] = int(n);
        }
        out = ZocControlProtocol::Region{v[0], v[1], v[2], v[3]};
        return true;
    }
    // Stores the message and returns false, so callers can write `return Fail(...)`.
    bool Fail(const std::string& text) {
        mError = text;
        return false;
    }

private:
    const json& mObject;
    std::string& mError;
};
} // namespace

const char* ZocControlProtocol::CommandName(Command command) {
    // Linear search of kCommands; a value not in the table yields "?".
    for (const CommandInfo& info : kCommands)
        if (info.command == command)
            return info.name;
    return "?";
}

bool ZocControlProtocol::ParseKeyCombo(std::string_view text, KeyCombo& out, std::string& error) {
    // Splits on '+' and reads each part case-insensitively as a modifier or a key, with at most
    // one non-modifier key. Example: "Ctrl+Shift+A" gives modifiers 0x03 and usages 0xE0, 0xE1,
    // 0x04: modifiers in written order, the key last.
    out = {};
    if (text.empty() || text.size() > 64) {
        error = "a key combination must be 1 to 64 characters long";
        return false;
    }
    uint8_t key = 0;
    size_t start = 0;
    // `start <= size` lets the final part be read; the loop leaves by the break after the last
    // part, and an empty part (leading '+' or "ctrl++a") fails just below.
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        std::string_view part =
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (part.empty()) {
            error = "empty part in \"" + std::string(text) + "\"";
            return false;
        }
        const std::string name = Lower(part);
        const auto modifier = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                           [&](const ModifierName& m) { return name == m.name; });
        if (modifier != std::end(kModifiers)) {
            // A repeated modifier, as in "shift+shift+x", is counted once and adds no second
            // usage.
            if (!(out.modifiers & modifier->bit)) {
                out.modifiers |= modifier->bit;
                // `index` is the bit's position, and the usage is 0xE0 plus it: ctrl (0x01) gives
                // 0xE0, ralt (0x40) gives 0xE6.
                int index = 0;
                while ((modifier->bit >> index) != 1)
                    ++index;
                out.usages.push_back(uint8_t(0xE0 + index));
            }
        } else {
            // `key` stays 0 until a non-modifier is read, so a second key fails here.
            if (key != 0) {
                error = "more than one key in \"" + std::string(text) + "\"";
                return false;
            }
            // 'a'..'z' map to 0x04..0x1D; '1'..'9' map to 0x1E..0x26, with '0' after them at 0x27.
            if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
                key = uint8_t(0x04 + (name[0] - 'a'));
            } else if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') {
                key = uint8_t(0x1E + (name[0] - '1'));
            } else if (name == "0") {
                key = 0x27;
            } else if (name.size() >= 2 && name[0] == 'f') {
                // from_chars must use the whole rest of the name, so "f5x" and "f0" fail. f1..f12
                // map upward from 0x3A and f13..f24 from 0x68, e.g. f13 gives 0x68. A lone "f" is
                // a letter, handled above.
                int n = 0;
                auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
                if (ec != std::errc() || end != name.data() + name.size() || n < 1 || n > 24) {
                    error = "unknown key \"" + std::string(part) + "\"";
                    return false;
                }
                key = uint8_t(n <= 12 ? 0x3A + (n - 1) : 0x68 + (n - 13));
            } else {
                // All other names, punctuation written as itself included, come from kKeys; '+'
                // can never be a key because it is the separator.
                const auto named = std::find_if(std::begin(kKeys), std::end(kKeys),
                                                [&](const KeyName& k) { return name == k.name; });
                if (named == std::end(kKeys)) {
                    error = "unknown key \"" + std::string(part) + "\"";
                    return false;
                }
                key = named->usage;
            }
        }
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
        // Gives a trailing '+' its own message instead of the empty-part error the next round
        // would report.
        if (start == text.size()) {
            error = "\"" + std::string(text) + "\" ends with '+'";
            return false;
        }
    }
    // Modifiers alone, e.g. "ctrl", are accepted and add no key.
    if (key != 0)
        out.usages.push_back(key);
    // Distinct modifiers plus a key can reach nine usages; more than six is refused.
    if (out.usages.size() > 6) {
        error = "more than six keys in \"" + std::string(text) + "\"";
        return false;
    }
    return true;
}

bool ZocControlProtocol::ParseRegion(std::string_view text, Region& out, std::string& error) {
    // Reads "X,Y,W,H" as four integers, each 0..kMaxRegion, with no spaces, and the whole text
    // must be used, so "1,2,3", "1,2,3,4," and "1,2,3,4 " all fail. "10,20,300,40" gives
    // Region{10,20,300,40}.
    int values[4] = {};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // A missing comma leaves the loop for the shared error at the end.
            if (pos >= text.size() || text[pos] != ',')
                break;
            ++pos;
        }
        auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), values[i]);
        if (ec != std::errc() || values[i] < 0 || values[i] > kMaxRegion) {
            error = "a region is X,Y,W,H in pixels (0 to " + std::to_string(kMaxRegion) + ")";
            return false;
        }
        pos = size_t(end - text.data());
        // The only success path: after the fourth number nothing may remain, and a zero width or
        // height is refused.
        if (i == 3 && pos == text.size()) {
            if (values[2] < 1 || values[3] < 1) {
                error = "a region's width and height must be at least 1";
                return false;
            }
            out = Region{values[0], values[1], values[2], values[3]};
            return true;
        }
    }
    error = "a region is X,Y,W,H in pixels (0 to " + std::to_string(kMaxRegion) + ")";
    return false;
}

bool ZocControlProtocol::CheckPattern(const std::string& pattern, std::string& error) {
    // The length is checked first; the pattern is then compiled with POSIX extended syntax only to
    // learn whether it is valid, and the compiled form is freed, not kept.
    if (pattern.empty() || pattern.size() > kMaxPatternBytes) {
        error = "the pattern must be 1 to " + std::to_string(kMaxPatternBytes) + " bytes long";
        return false;
    }
    regex_t compiled;
    const int result = regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB | REG_NEWLINE);
    if (result != 0) {
        char text[200];
        // regerror cuts its message to fit the 200-byte buffer.
        regerror(result, &compiled, text, sizeof text);
        error = std::string("bad pattern: ") + text;
        return false;
    }
    regfree(&compiled);
    return true;
}

bool ZocControlProtocol::ParseRequest(std::string_view line, Request& out, std::string& error) {
    out = {};
    // Checks run cheapest first: size, nesting on the raw text, then parsing with exceptions off,
    // where a bad line becomes a discarded value.
    if (line.size() > kMaxRequestBytes) {
        error = "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes";
        return false;
    }
    if (!DepthWithin(line, kMaxDepth)) {
        error = "the request is nested too deeply";
        return false;
    }
    const json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        error = "the request is not a JSON object";
        return false;
    }
    auto v = request.find("v");
    // `v` must be an integer equal to kVersion; a missing or non-integer `v` gets the same
    // message.
    if (v == request.end() || !v->is_number_integer() || v->get<int64_t>() != kVersion) {
        error = "unsupported protocol version (this program speaks " + std::to_string(kVersion) + ")";
        return false;
    }
    // `id` is optional and must parse as an unsigned JSON integer, so -1 fails; absent leaves the
    // value from the reset of `out`.
    if (auto id = request.find("id"); id != request.end()) {
        if (!id->is_number_unsigned()) {
            error = "\"id\" must be a non-negative integer";
            return false;
        }
        out.id = id->get<uint64_t>();
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        error = "missing \"cmd\"";
        return false;
    }
    const std::string& name = cmd->get_ref<const std::string&>();
    const auto info = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [&](const CommandInfo& c) { return name == c.name; });
    if (info == std::end(kCommands)) {
        error = "unknown command \"" + name.substr(0, 40) + "\"";
        return false;
    }
    out.command = info->command;
    // From here on messages go into `error` through args. Each case checks allowed members first,
    // so a misspelt member such as "txt" is reported as unknown instead of missing.
    Args args(request, error);
    switch (out.command) {
    case Command::Status:
    case Command::Leds:
    case Command::DiskMount:
    case Command::DiskUnmount:
    case Command::DiskStatus:
    case Command::RecordStart:
    case Command::RecordStop:
        // These commands take nothing beyond the envelope.
        return args.Only({});
    case Command::Type:
        // allowEmpty: typing an empty text is accepted.
        return args.Only({"text"}) && args.String("text", out.text, kMaxTextBytes, true, true);
    case Command::Key: {
        if (!args.Only({"combos"}))
            return false;
        auto combos = request.find("combos");
        if (combos == request.end() || !combos->is_array() || combos->empty() || combos->size() > kMaxCombos)
            return args.Fail("\"combos\" must be a list of 1 to " + std::to_string(kMaxCombos) +
                             " key combinations");
        // Combos are parsed in order; the first bad one stops parsing with ParseKeyCombo's
        // message.
        for (const json& combo : *combos) {
            if (!combo.is_string())
                return args.Fail("each key combination must be a string");
            KeyCombo parsed;
            if (!ParseKeyCombo(combo.get_ref<const std::string&>(), parsed, error))
                return false;
            out.combos.push_back(std::move(parsed));
        }
        return true;
    }
    case Command::MouseMove:
        return args.Only({"dx", "dy"}) && args.Int("dx", out.dx, -kMaxMove, kMaxMove, true) &&
               args.Int("dy", out.dy, -kMaxMove, kMaxMove, true);
    case Command::MouseClick: {
        // Default when "button" is absent; left, right and middle become 1, 2 and 4.
        std::string button = "left";
        if (!args.Only({"button"}) || !args.String("button", button, 16, false))
            return false;
        if (button == "left")
            out.button = 1;
        else if (button == "right")
            out.button = 2;
        else if (button == "middle")
            out.button = 4;
        else
            return args.Fail("the button is left, right or middle");
        return true;
    }
    case Command::MouseScroll:
        return args.Only({"amount"}) && args.Int("amount", out.amount, -kMaxScroll, kMaxScroll, true);
    case Command::Power: {
        std::string action;
        // The timeout may be up to 600000 ms. `ms` is read only after the action is known, because
        // only press takes it.
        if (!args.Only({"action", "ms", "timeout"}) || !args.String("action", action, 16, true) ||
            !args.Seconds("timeout", out.timeoutMs, 600000))
            return false;
        if (action == "on")
            out.power = PowerAction::On;
        else if (action == "off")
            out.power = PowerAction::Off;
        else if (action == "reset")
            out.power = PowerAction::Reset;
        else if (action == "press")
            out.power = PowerAction::Press;
        else
            return args.Fail("the power action is on, off, reset or press");
        // press needs `ms` within kMinPressMs..kMaxPressMs; every other action refuses an `ms`
        // member.
        if (out.power == PowerAction::Press) {
            int ms = 0;
            if (!args.Int("ms", ms, int(kMinPressMs), int(kMaxPressMs), true))
                return false;
            out.pressMs = uint32_t(ms);
        } else if (args.Has("ms")) {
            return args.Fail("\"ms\" belongs to press only");
        }
        // Without "timeout" the wait is 10000 ms; Has decides because Seconds leaves timeoutMs as
        // it was when the member is absent.
        if (!args.Has("timeout"))
            out.timeoutMs = 10000;
        return true;
    }
    case Command::Screenshot:
        if (!args.Only({"path"}) || !args.String("path", out.path, kMaxPathBytes, true))
            return false;
        // `path` was required non-empty, so path[0] exists.
        if (out.path[0] != '/')
            return args.Fail("the screenshot's path must be absolute");
        return true;
    case Command::Text:
        return args.Only({"region"}) && args.Region(out.region);
    case Command::WaitText:
        // The pattern is stored in out.text and compiled once here, so bad syntax is refused when
        // the request arrives; the region and timeout are optional.
        return args.Only({"pattern", "region", "timeout"}) &&
               args.String("pattern", out.text, kMaxPatternBytes, true) && CheckPattern(out.text, error) &&
               args.Region(out.region) && args.Seconds("timeout", out.timeoutMs, kMaxTimeoutMs);
    case Command::DiskPut:
    case Command::DiskGet:
        // For both directions the source goes to out.path and the destination to out.destination;
        // the host file is the source for disk-put and the destination for disk-get.
        if (!args.Only({"source", "destination"}) || !args.String("source", out.path, kMaxPathBytes, true) ||
            !args.String("destination", out.destination, kMaxPathBytes, true))
            return false;
        // The host side is the client's: it sends it absolute.
        if ((out.command == Command::DiskPut ? out.path : out.destination)[0] != '/')
            return args.Fail("the host file's path must be absolute");
        return true;
    case Command::DiskLs:
        // Default listing path, set before String, which leaves it in place when "path" is absent.
        out.path = "/";
        return args.Only({"path"}) && args.String("path", out.path, kMaxPathBytes, false);
    }
    // Reached only for a Command value the switch has no case for.
    return args.Fail("unknown command");
}

std::string ZocControlProtocol::Answer(uint64_t id, int code, const json& result, const std::string& error) {
    // `ok` is true only when code equals Done; "result" is added only when non-null and "error"
    // only when non-empty. Keys come out in nlohmann::json's sorted order.
    json answer = {{"v", kVersion}, {"id", id}, {"code", code}, {"ok", code == Done}};
    if (!result.is_null())
        answer["result"] = result;
    if (!error.empty())
        answer["error"] = error;
    // Screen text and file names come from outside: never let invalid
    // UTF-8 stop the answer.
    return answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string ZocControlProtocol::RequestLine(json request, uint64_t id) {
    // Sets v and id over any the caller gave, so every request line carries this program's
    // version; the json is taken by value, so the caller's object is unchanged. Indent -1 gives a
    // single line, ended by the newline.
    request["v"] = kVersion;
    request["id"] = id;
    return request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}
