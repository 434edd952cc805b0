/*
 * Client side of the control socket. Main turns the arguments into one JSON request with Parse,
 * reads the text from standard input when asked, connects to a Unix stream socket, sends one
 * request line and reads one answer line within a time limit. The answer's integer "code" becomes
 * the exit status. The answer is printed either as the raw JSON line or as plain text shaped per
 * command by FormatText. Parse also chooses how long to wait for the answer, because wait-text and
 * power with a timeout wait on the program's side. Relative local file paths are made absolute
 * against the client's working directory before they are sent.
 */
#include "app/ZocControlClient.h"

#include "app/ZocControlProtocol.h"
#include "app/ZocControlServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using nlohmann::json;
using Protocol = ZocControlProtocol;

namespace {
// Answer wait for commands that carry no timeout of their own: two minutes.
constexpr int kDefaultAnswerMs = 120000;
// Added to a command's own timeout so that the program's timed-out answer can still arrive:
// --timeout 10 gives 40000 ms.
constexpr int kAnswerMarginMs = 30000;

constexpr const char* kHelp =
    "Usage: zorvanetovi ctl [--json] [--socket PATH] COMMAND [ARGUMENTS]\n"
    "\n"
    "Drives the running Zorvane Tovi from a script through its control socket\n"
    "($XDG_RUNTIME_DIR/zorvanetovi/control; only the same user may connect).\n"
    "\n"
    "Commands:\n"
    "  status                      the connected Tovi, video mode and shown rate,\n"
    "                              capture, virtual disk and recording state\n"
    "  type TEXT... | type -       types the text (or standard input) as a paste\n"
    "                              does; everything is released at the end\n"
    "  key COMBO...                presses and releases each combination in order,\n"
    "                              e.g. ctrl+alt+Delete F2 super+r Enter\n"
    "  mouse move DX DY            moves the pointer by DX, DY\n"
    "  mouse click [left|right|middle]\n"
    "  mouse scroll N              wheel steps, positive up\n"
    "  power on|off|reset          ATX power (when enabled in the settings);\n"
    "                              on/off wait for the power LED (--timeout S)\n"
    "  power press MS              holds the power switch MS milliseconds\n"
    "  leds                        the ATX power and disk LEDs\n"
    "  screenshot FILE.png         the current frame at full resolution\n"
    "  text [--region X,Y,W,H]     the text on the target's screen\n"
    "  wait-text REGEX [--timeout S] [--region X,Y,W,H]\n"
    "                              waits until a line of the screen text matches\n"
    "                              the extended regular expression (default 30 s)\n"
    "  disk mount|unmount|status   the virtual disk on the target\n"
    "  disk put FILE [IMAGEPATH]   copies a file into the disk image (not mounted)\n"
    "  disk get IMAGEPATH [FILE]   copies a file out of the disk image\n"
    "  disk ls [IMAGEPATH]         lists a folder of the disk image\n"
    "  record start|stop           recording of the Tovi's video and sound\n"
    "\n"
    "Options:\n"
    "  --json           print the answer as one JSON object\n"
    "  --socket PATH    another control socket\n"
    "  --timeout S      seconds to wait (wait-text, power on/off)\n"
    "  --region X,Y,W,H a part of the frame, in its pixels\n"
    "  -h, --help       show this text\n"
    "\n"
    "Exit status: 0 done, 1 not done or timed out, 2 usage error,\n"
    "3 the program is not running or no Tovi is connected.\n";

// Accepts only a whole, non-empty number from 0 to 86400 (one day): "1.5" passes, while "5s" fails
// because parsing stops before the end. errno is cleared first so that an ERANGE seen afterwards
// comes from this call.
bool ParseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && seconds >= 0 &&
           seconds <= 86400;
}

// Base-10 integer that must use the whole string and fit in 32 bits: "-12" passes, while "12px"
// and "" fail.
bool ParseInt(const std::string& text, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = int(v);
    return true;
}

// An empty or already absolute path is returned unchanged. Otherwise exactly one slash joins the
// two parts: "/home/u" + "a.png" gives "/home/u/a.png", and "/" + "a.png" gives "/a.png". An empty
// cwd (getcwd failed in Main) also yields "/a.png".
std::string Absolute(const std::string& path, const std::string& cwd) {
    if (path.empty() || path[0] == '/')
        return path;
    return cwd + (cwd.empty() || cwd.back() != '/' ? "/" : "") + path;
}

// The part after the last slash: "dir/b.iso" gives "b.iso", and a path ending in a slash gives an
// empty string.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns a connected descriptor, or -1 with `error` set.
int Connect(const std::string& path, std::string& error) {
    sockaddr_un address{};
    // sun_path must also hold the terminating NUL, which the memcpy below copies.
    if (path.size() >= sizeof address.sun_path) {
        error = "the socket path is too long: " + path;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved before close, which could change it.
        const int code = errno;
        if (fd >= 0)
            close(fd);
        // Both codes mean no listener at the path, so they are reported as the program not
        // running; Main turns that into exit status 3.
        error = (code == ENOENT || code == ECONNREFUSED)
                    ? "Zorvane Tovi is not running (no control socket at " + path + ")"
                    : "cannot connect to " + path + ": " + std::strerror(code);
        return -1;
    }
    return fd;
}

// Loops over partial sends until the whole text is out. MSG_NOSIGNAL makes a closed peer an error
// return instead of a SIGPIPE that would end the client. Returns false on any error other than
// EINTR, or on a zero-byte send.
bool SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// One answer line, within `timeoutMs` and the size bound.
bool ReadLine(int fd, int timeoutMs, std::string& line, std::string& error) {
    // The deadline is fixed once, so retries after EINTR or partial reads do not extend the total
    // wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[65536];
    // Data is appended until a newline shows up; anything after the first newline is dropped at
    // the end.
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        pollfd pfd{fd, POLLIN, 0};
        // Once the deadline has passed, poll is skipped and the case is treated as a timeout.
        const int ready = left <= 0 ? 0 : poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // Whole seconds, rounded down: the 1000 ms wait used after a failed send reads "1 s".
            error = "no answer from the program within " + std::to_string(timeoutMs / 1000) + " s";
            return false;
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "the program closed the connection without an answer";
            return false;
        }
        line.append(chunk, size_t(n));
        // Checked after each chunk, so at most one chunk beyond the limit is buffered before
        // giving up.
        if (line.size() > Protocol::kMaxAnswerBytes) {
            error = "the answer is too long";
            return false;
        }
    }
    line.resize(line.find('\n'));
    return true;
}
} // namespace

const char* ZocControlClient::HelpText() {
    return kHelp;
}

// Works in two passes. The first pass splits options from words, so options may appear anywhere.
// The second pass checks the words for the command, builds `out.request` and sets the answer wait.
// On failure it returns false with `error` set.
bool ZocControlClient::Parse(const std::vector<std::string>& args, const std::string& cwd, Parsed& out,
                             std::string& error) {
    out = {};
    std::vector<std::string> words;
    std::optional<double> timeout;
    std::optional<Protocol::Region> region;
    // After "--", every argument is a word, so text that starts with a dash can still be typed.
    bool literal = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and steps past it, so that value is never
        // read as a word.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        // Treated as words: everything after "--", single characters (including "-", the
        // standard-input marker for type), anything not starting with a dash, and a dash followed
        // by a digit, so "mouse move -5 3" works.
        if (literal || a.size() < 2 || a[0] != '-' || (a[1] >= '0' && a[1] <= '9')) {
            words.push_back(a); // a negative number is an argument
            continue;
        }
        std::string v;
        if (a == "--") {
            literal = true;
        } else if (a == "--json") {
            out.json = true;
        } else if (a == "-h" || a == "--help") {
            out.help = true;
        } else if (a == "--socket") {
            if (!value(v))
                return false;
            out.socket = v;
        } else if (a == "--timeout") {
            double s = 0;
            if (!value(v))
                return false;
            if (!ParseSeconds(v, s)) {
                error = "--timeout takes seconds (0 to 86400)";
                return false;
            }
            timeout = s;
        } else if (a == "--region") {
            Protocol::Region r;
            if (!value(v) || !Protocol::ParseRegion(v, r, error))
                return false;
            region = r;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    // Help is answered before the command is checked, so "ctl --help foo" prints the help text.
    if (out.help)
        return true;
    if (words.empty()) {
        error = "no command";
        return false;
    }
    const std::string command = words[0];
    out.command = command;
    const size_t n = words.size();
    // Bounds are inclusive and count the words after the command: "mouse move 1 2" has 3.
    auto count = [&](size_t min, size_t max) {
        if (n - 1 < min || n - 1 > max) {
            error = "wrong number of arguments for " + command;
            return false;
        }
        return true;
    };
    auto noOptions = [&] {
        if (timeout || region) {
            error = command + " takes no --timeout or --region";
            return false;
        }
        return true;
    };
    json& r = out.request;
    out.answerTimeoutMs = kDefaultAnswerMs;
    if (command == "status" || command == "leds") {
        if (!count(0, 0) || !noOptions())
            return false;
        r["cmd"] = command;
    } else if (command == "type") {
        if (!count(1, SIZE_MAX) || !noOptions())
            return false;
        r["cmd"] = "type";
        // Only a lone "-" means standard input; the text stays empty here and Main fills it in.
        if (n == 2 && words[1] == "-") {
            out.readStdin = true;
            r["text"] = "";
        } else {
            std::string text;
            // Words are joined with single spaces: `type hello world` sends "hello world", and a
            // quoted argument keeps its own spacing.
            for (size_t i = 1; i < n; ++i)
                text += (i > 1 ? " " : "") + words[i];
            if (text.size() > Protocol::kMaxTextBytes) {
                error = "at most " + std::to_string(Protocol::kMaxTextBytes) + " bytes of text at a time";
                return false;
            }
            r["text"] = text;
        }
    } else if (command == "key") {
        // Each combination is parsed here only to reject bad ones early; the word itself is what
        // gets sent.
        if (!count(1, Protocol::kMaxCombos) || !noOptions())
            return false;
        r["cmd"] = "key";
        r["combos"] = json::array();
        for (size_t i = 1; i < n; ++i) {
            Protocol::KeyCombo combo;
            if (!Protocol::ParseKeyCombo(words[i], combo, error))
                return false;
            r["combos"].push_back(words[i]);
        }
    } else if (command == "mouse") {
        if (!count(1, 3) || !noOptions())
            return false;
        const std::string& what = words[1];
        if (what == "move") {
            int dx = 0, dy = 0;
            if (n != 4 || !ParseInt(words[2], dx) || !ParseInt(words[3], dy)) {
                error = "mouse move takes DX DY";
                return false;
            }
            r = {{"cmd", "mouse-move"}, {"dx", dx}, {"dy", dy}};
        } else if (what == "click") {
            // The button name is not checked here.
            r = {{"cmd", "mouse-click"}, {"button", n == 3 ? words[2] : "left"}};
        } else if (what == "scroll") {
            int amount = 0;
            if (n != 3 || !ParseInt(words[2], amount)) {
                error = "mouse scroll takes N";
                return false;
            }
            r = {{"cmd", "mouse-scroll"}, {"amount", amount}};
        } else {
            error = "mouse move|click|scroll";
            return false;
        }
    } else if (command == "power") {
        // power accepts --timeout but not --region. The action word is only checked for press,
        // which needs MS.
        if (!count(1, 2))
            return false;
        if (region) {
            error = "--region belongs to text and wait-text";
            return false;
        }
        r = {{"cmd", "power"}, {"action", words[1]}};
        if (words[1] == "press") {
            int ms = 0;
            if (n != 3 || !ParseInt(words[2], ms)) {
                error = "power press takes MS";
                return false;
            }
            r["ms"] = ms;
        } else if (n != 2) {
            error = "power on|off|reset|press MS";
            return false;
        }
        // The timeout is sent, and the answer wait becomes that timeout plus the margin: 60 s
        // gives 90000 ms.
        if (timeout) {
            r["timeout"] = *timeout;
            out.answerTimeoutMs = int(*timeout * 1000) + kAnswerMarginMs;
        }
    } else if (command == "screenshot") {
        if (!count(1, 1) || !noOptions())
            return false;
        r = {{"cmd", "screenshot"}, {"path", Absolute(words[1], cwd)}};
    } else if (command == "text") {
        // text allows --region but has no timeout.
        if (!count(0, 0))
            return false;
        if (timeout) {
            error = "text takes no --timeout (see wait-text)";
            return false;
        }
        r["cmd"] = "text";
    } else if (command == "wait-text") {
        if (!count(1, 1))
            return false;
        r = {{"cmd", "wait-text"}, {"pattern", words[1]}};
        // wait-text always sends a timeout, using the protocol default when none is given, and the
        // answer wait follows it plus the margin.
        const double seconds = timeout.value_or(Protocol::kDefaultTimeoutMs / 1000.0);
        r["timeout"] = seconds;
        out.answerTimeoutMs = int(seconds * 1000) + kAnswerMarginMs;
    } else if (command == "disk") {
        if (!count(1, 3) || !noOptions())
            return false;
        const std::string& what = words[1];
        // These three sub-commands take no further words.
        if ((what == "mount" || what == "unmount" || what == "status") && n == 2) {
            r["cmd"] = "disk-" + what;
        } else if (what == "put" && n >= 3) {
            // Only the local source is made absolute; the image path stays as given. Without
            // IMAGEPATH, the file goes to the image root: "disk put ./x/b.iso" becomes "/b.iso".
            r = {{"cmd", "disk-put"},
                 {"source", Absolute(words[2], cwd)},
                 {"destination", n == 4 ? words[3] : "/" + BaseName(words[2])}};
        } else if (what == "get" && n >= 3) {
            // Without FILE, the copy lands in the working directory under the image file's base
            // name.
            r = {{"cmd", "disk-get"},
                 {"source", words[2]},
                 {"destination", Absolute(n == 4 ? words[3] : BaseName(words[2]), cwd)}};
        } else if (what == "ls" && n <= 3) {
            r = {{"cmd", "disk-ls"}, {"path", n == 3 ? words[2] : "/"}};
        } else {
            error = "disk mount|unmount|status|put FILE [IMAGEPATH]|get IMAGEPATH [FILE]|ls [IMAGEPATH]";
            return false;
        }
    } else if (command == "record") {
        if (!count(1, 1) || !noOptions() || (words[1] != "start" && words[1] != "stop")) {
            error = "record start|stop";
            return false;
        }
        r["cmd"] = "record-" + words[1];
    } else {
        error = "unknown command " + command;
        return false;
    }
    // Checked after the command is known. The region is sent as a four-number array [x, y, width,
    // height].
    if (region) {
        if (command != "text" && command != "wait-text") {
            error = "--region belongs to text and wait-text";
            return false;
        }
        r["region"] = {region->x, region->y, region->width, region->height};
    }
    // A last guard against a branch that leaves the request empty without setting an error.
    if (error.empty() && r.empty()) {
        error = "wrong arguments for " + command;
        return false;
    }
    return true;
}

// Only the answer's "result" object is used; a missing result counts as empty. Commands with no
// branch here (type, key, mouse, record) print nothing.
std::string ZocControlClient::FormatText(const std::string& command, const json& answer) {
    const json result = answer.value("result", json::object());
    auto str = [&](const json& object, const char* key) {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string text;
    if (command == "status") {
        // Flattens one level: {"capture":{"enabled":true},"video":"1080p"} gives "capture.enabled:
        // true" and "video: 1080p". Strings are printed bare and other values as JSON. nlohmann's
        // default object keeps keys sorted, so lines appear in key order.
        for (auto it = result.begin(); it != result.end(); ++it) {
            if (it->is_object()) {
                for (auto sub = it->begin(); sub != it->end(); ++sub)
                    text += it.key() + "." + sub.key() + ": " +
                            (sub->is_string() ? sub->get<std::string>() : sub->dump()) + "\n";
            } else {
                text += it.key() + ": " + (it->is_string() ? it->get<std::string>() : it->dump()) + "\n";
            }
        }
    } else if (command == "text") {
        text = str(result, "text");
        // The newline is added only when there is text, so an empty screen prints nothing.
        if (!text.empty())
            text += "\n";
    } else if (command == "wait-text") {
        text = str(result, "line") + "\n";
    } else if (command == "leds" || command == "disk" || command == "power") {
        // Scalar fields come first as "key: value". Any "entries" array is listed afterwards as a
        // directory listing, "d " for folders and "- " otherwise, then the size, a tab and the
        // name.
        for (auto it = result.begin(); it != result.end(); ++it) {
            if (it.key() == "entries")
                continue;
            text += it.key() + ": " + (it->is_string() ? it->get<std::string>() : it->dump()) + "\n";
        }
        if (auto entries = result.find("entries"); entries != result.end() && entries->is_array())
            for (const json& e : *entries)
                text += (e.value("folder", false) ? "d " : "- ") +
                        std::to_string(e.value("size", uint64_t(0))) + "\t" + e.value("name", std::string()) +
                        "\n";
    } else if (command == "screenshot") {
        text = str(result, "path") + " " + std::to_string(result.value("width", 0)) + "x" +
               std::to_string(result.value("height", 0)) + "\n";
    }
    return text;
}

// Returns the exit status: usage errors come from Parse or an oversized standard input,
// unavailability from Connect, and otherwise the answer's code.
int ZocControlClient::Main(const std::vector<std::string>& args, FILE* out, FILE* err) {
    char buffer[4096];
    // When the working directory cannot be read, cwd is empty and Absolute roots relative paths at
    // "/".
    const std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "";
    Parsed parsed;
    std::string error;
    if (!Parse(args, cwd, parsed, error)) {
        std::fprintf(err, "zorvanetovi ctl: %s\nTry 'zorvanetovi ctl --help'.\n", error.c_str());
        return Protocol::Usage;
    }
    if (parsed.help) {
        std::fputs(kHelp, out);
        return Protocol::Done;
    }
    if (parsed.readStdin) {
        std::string text;
        size_t n;
        // Reuses the same buffer. The size limit is checked after each chunk, so input over the
        // limit fails before all of it is read.
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            text.append(buffer, n);
            if (text.size() > Protocol::kMaxTextBytes) {
                std::fprintf(err, "zorvanetovi ctl: at most %zu bytes of text at a time\n",
                             Protocol::kMaxTextBytes);
                return Protocol::Usage;
            }
        }
        parsed.request["text"] = text;
    }
    const std::string path = parsed.socket.empty() ? ZocControlServer::DefaultPath() : parsed.socket;
    const int fd = Connect(path, error);
    if (fd < 0) {
        std::fprintf(err, "zorvanetovi ctl: %s\n", error.c_str());
        return Protocol::Unavailable;
    }
    std::string line;
    // A refusal (another user, too many clients) comes without reading the
    // request: the answer is looked for even when sending failed.
    const bool sent = SendAll(fd, Protocol::RequestLine(parsed.request, 1));
    // With the request unsent, the short wait only picks up an answer that explains the refusal.
    const bool ok = ReadLine(fd, sent ? parsed.answerTimeoutMs : 1000, line, error);
    close(fd);
    if (!ok) {
        std::fprintf(err, "zorvanetovi ctl: %s\n", error.empty() ? "the connection failed" : error.c_str());
        return Protocol::NotDone;
    }
    // Parsed without exceptions. Malformed text gives a discarded value, which is_object rejects.
    const json answer = json::parse(line, nullptr, false);
    if (!answer.is_object() || !answer.contains("code") || !answer["code"].is_number_integer()) {
        std::fprintf(err, "zorvanetovi ctl: the program's answer is not understood\n");
        return Protocol::NotDone;
    }
    const int code = answer["code"].get<int>();
    // In JSON mode the answer line is printed unchanged whatever its code, and only the exit
    // status tells failure apart.
    if (parsed.json) {
        std::fprintf(out, "%s\n", line.c_str());
    } else {
        if (code == Protocol::Done)
            std::fputs(FormatText(parsed.command, answer).c_str(), out);
        if (code != Protocol::Done) {
            std::fprintf(err, "zorvanetovi ctl: %s\n", answer.value("error", std::string("failed")).c_str());
            // What a wait saw last tells why it never matched.
            const json result = answer.value("result", json::object());
            if (parsed.command == "wait-text" && result.contains("text") && result["text"].is_string())
                std::fprintf(err, "The screen's text read last:\n%s\n",
                             result["text"].get<std::string>().c_str());
        }
    }
    // Codes outside 0 to 3 become NotDone, so the exit status stays within the documented set.
    return (code >= 0 && code <= 3) ? code : Protocol::NotDone;
}
