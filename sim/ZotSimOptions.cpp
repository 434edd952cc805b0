/*
 * Turns the simulator's command line into the fields of ZotSimOptions and checks each value
 * against a fixed range before the simulator runs. Parse walks the arguments once. It hands
 * numbers to ParseUnsigned, versions to ParseVersion and camera modes to ParseVideoMode, which
 * checks sizes through IsSupportedSize against the kSizes table. Only after every argument is
 * taken does Parse check that the console fits the video frame, so options may come in any order.
 * Help returns the usage text, whose ranges and size list restate the checks made here.
 */
#include "sim/ZotSimOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// Accepts only digits in the given base and refuses a sign, trailing text, overflow and anything
// above max. Base 0 lets strtoull read a 0x prefix as hexadecimal and a leading 0 as octal. On
// failure `value` is left as it was.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value, int base = 0) {
    // strtoull would accept a leading minus and negate the result, turning "-1" into a huge value,
    // so a sign is refused up front.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // errno is cleared first because strtoull reports overflow only by setting it to ERANGE.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // end at the start of the text means no digit was read ("abc"), and a non-NUL end means
    // trailing text ("12abc").
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

// The frame sizes the camera offers. The Help text and the error in ParseVideoMode list the same
// sizes by hand, so a change here needs both updated.
constexpr struct {
    int w, h;
} kSizes[] = {{1920, 1080}, {1280, 1024}, {1280, 960}, {1280, 720}, {1024, 768}, {800, 600}, {640, 480}};
} // namespace

// Linear search of kSizes for an exact width and height pair, so 1920x1200, for example, is
// refused.
bool ZotSimOptions::IsSupportedSize(int width, int height) {
    for (const auto& s : kSizes)
        if (s.w == width && s.h == height)
            return true;
    return false;
}

bool ZotSimOptions::ParseVersion(const std::string& text, ZotSimVersion& version) {
    // Splits at the first dot only, so "1.2.3" fails because "2.3" has trailing text. Each part is
    // decimal, 0..65535, and "1.24" gives major 1, minor 24.
    const size_t dot = text.find('.');
    uint64_t major = 0, minor = 0;
    if (dot == std::string::npos || !ParseUnsigned(text.substr(0, dot), 65535, major, 10) ||
        !ParseUnsigned(text.substr(dot + 1), 65535, minor, 10))
        return false;
    version = {uint16_t(major), uint16_t(minor)};
    return true;
}

bool ZotSimOptions::ParseVideoMode(const std::string& text, int& width, int& height, int& fps,
                                   std::string& error) {
    const size_t x = text.find('x'), at = text.find('@');
    // f starts at the current fps, so a mode without "@FPS" keeps the rate: "1280x720" with fps 60
    // stays at 60.
    uint64_t w = 0, h = 0, f = uint64_t(fps);
    // The height text runs from after the 'x' to before the '@', or to the end. For "1280x720@30",
    // x is 4 and at is 8, giving substr(5, 3) = "720".
    const std::string hText = text.substr(x == std::string::npos ? 0 : x + 1,
                                          at == std::string::npos ? std::string::npos : at - x - 1);
    // Each part must be plain decimal. The limits 10000 and 1000 only keep the numbers small
    // enough for int before the exact checks below.
    if (x == std::string::npos || !ParseUnsigned(text.substr(0, x), 10000, w, 10) ||
        !ParseUnsigned(hText, 10000, h, 10) ||
        (at != std::string::npos && !ParseUnsigned(text.substr(at + 1), 1000, f, 10))) {
        error = "malformed video mode '" + text + "' (expected WIDTHxHEIGHT[@FPS], e.g. 1920x1080@60)";
        return false;
    }
    // The size is checked before the rate, so a bad size is reported even when the rate is also
    // out of range.
    if (!IsSupportedSize(int(w), int(h))) {
        error = "unsupported frame size " + text +
                " (1920x1080, 1280x1024, 1280x960, 1280x720, 1024x768, 800x600 or 640x480)";
        return false;
    }
    // The rate is parsed up to 1000 so that "@240" reaches this clearer message instead of the
    // malformed one.
    if (f < 1 || f > 120) {
        error = "frame rate must be 1 to 120";
        return false;
    }
    // Outputs are written only when every check passed, so a rejected mode leaves the previous one
    // in place.
    width = int(w);
    height = int(h);
    fps = int(f);
    return true;
}

// The ranges and defaults listed here restate those in Parse and in the field initialisers;
// nothing derives one from the other.
std::string ZotSimOptions::Help() {
    return R"(Usage: tovi-sim [OPTIONS]
       tovi-sim ctl [--id ID] [--runtime-dir DIR] COMMAND [ARGS...]

Simulates a plugged-in Tovi: a pseudo-terminal speaking the control protocol,
a camera (YUY2 frames) and an audio input (48 kHz stereo) in shared memory, the
HID resolution endpoint and a control socket, all listed in the runtime
registry ($XDG_RUNTIME_DIR/zorvanetovi/devices/ID.json). Runs until `quit`,
SIGINT or SIGTERM; removes its registry entry on exit.

Identity:
  --uid HEX               unique id (default: the first id not in use)
  --board NAME            board name (default "Tovi Simulator")
  --msg-version M.N       ToviInfo message version (default 1.4)
  --fw-version M.N        firmware version (default 1.24)
  --fw-label TEXT         firmware label (default "sim", at most 20 bytes)
  --boot-version M.N      boot loader version (default 1.2)
  --boot-label TEXT       boot loader label (default "sim-boot")
  --av-version M.N        A/V firmware version, digits 9-10 of the id (default 1.7; 0..35 each)
  --sku N                 sku (default 1)
  --features HEX          feature bits (default 0x2: USB serial toward the target)
  --temperature C         reported temperature (default 42)
Target and media:
  --console COLSxROWS     target console size (default 80x25, at least 80x25)
  --target-layout LAYOUT[(VARIANT)]
                          the target reads its keyboard with this XKB layout, as
                          its desktop would (e.g. de(nodeadkeys), ch(fr),
                          us(dvorak)); default: a US keyboard
  --video WxH[@FPS]       camera mode (default 1920x1080@60); sizes 1920x1080,
                          1280x1024, 1280x960, 1280x720, 1024x768, 800x600, 640x480
  --video-slots N         frames in the shared-memory ring (default 8, 3..64)
  --no-video, --no-audio  do not offer the camera or the audio input
  --silence               start the audio input silent (default: a steady tone)
  --tone HZ               tone frequency (default 440)
Other:
  --baud N                pace the serial link both ways like a line of N baud
                          (N/10 bytes a second, 300..12000000; default: unpaced)
  --runtime-dir DIR       registry and socket folder (default $XDG_RUNTIME_DIR/zorvanetovi,
                          or /tmp/zorvanetovi-UID)
  -v, --verbose           print protocol events to standard error
  -h, --help              this text
  --version               program version

Control commands (control socket, or `tovi-sim ctl COMMAND`):
  status | screen | keys | mouse | log [N] | unplug | replug | noise PERCENT |
  drop PERCENT | silent on|off | version MAJOR.MINOR | audio tone|silence |
  video WxH[@FPS] | type TEXT | edid | help | quit |
  disk ls PATH | disk get PATH | disk put PATH TEXT | disk mkdir PATH | disk rm PATH
)";
}

// -h and --version return at once, so arguments after them are neither read nor checked.
ZotSimOptions::Outcome ZotSimOptions::Parse(int argc, char** argv, int first, std::string& error) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            return Outcome::Help;
        if (arg == "--version")
            return Outcome::Version;
        if (arg == "-v" || arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (arg == "--no-video") {
            video = false;
            continue;
        }
        if (arg == "--no-audio") {
            audio = false;
            continue;
        }
        if (arg == "--silence") {
            tone = false;
            continue;
        }
        // Every option that takes a value must be named here, or it is reported as unknown before
        // its branch below is reached.
        static const char* const kWithValue[] = {
            "--uid",          "--board",      "--msg-version",  "--fw-version",  "--fw-label",
            "--boot-version", "--boot-label", "--av-version",   "--sku",         "--features",
            "--temperature",  "--console",    "--video",        "--video-slots", "--tone",
            "--runtime-dir",  "--baud",       "--target-layout"};
        bool known = false;
        for (const char* name : kWithValue)
            known = known || arg == name;
        if (!known) {
            error = "unknown option '" + arg + "' (see --help)";
            return Outcome::Error;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value (see --help)";
            return Outcome::Error;
        }
        // The value is consumed by advancing i, so it is never read as an option itself, even when
        // it begins with "--".
        const std::string value = argv[++i];
        uint64_t n = 0;
        bool ok = true;
        // Each branch stores its value before `ok` is checked, so after Error some fields may hold
        // rejected input. Only Run means every field is valid.
        if (arg == "--uid") {
            // Hexadecimal with or without 0x. Zero is refused because a uid of 0 means that a free
            // id is chosen.
            ok = ParseUnsigned(value, UINT64_MAX, n, 16) && n != 0;
            uid = n;
            uidGiven = true;
        } else if (arg == "--board") {
            ok = !value.empty() && value.size() < 64;
            board = value;
        } else if (arg == "--msg-version") {
            ok = ParseVersion(value, messageVersion);
        } else if (arg == "--fw-version") {
            ok = ParseVersion(value, firmwareVersion);
        } else if (arg == "--boot-version") {
            ok = ParseVersion(value, bootVersion);
        } else if (arg == "--fw-label") {
            ok = value.size() <= 20;
            firmwareLabel = value;
        } else if (arg == "--boot-label") {
            ok = value.size() <= 20;
            bootLabel = value;
        } else if (arg == "--av-version") {
            // Each part must be 0..35, the range the help text gives for these two digits of the
            // id.
            ok = ParseVersion(value, avVersion) && avVersion.major < 36 && avVersion.minor < 36;
        } else if (arg == "--sku") {
            // Base 0, so "10", "0x0A" and "012" all give sku 10.
            ok = ParseUnsigned(value, 255, n);
            sku = uint8_t(n);
        } else if (arg == "--features") {
            ok = ParseUnsigned(value, UINT32_MAX, n, 16);
            features = uint32_t(n);
        } else if (arg == "--temperature") {
            ok = ParseUnsigned(value, 255, n, 10);
            temperature = uint8_t(n);
        } else if (arg == "--console") {
            // Columns must be 80..240 and rows 25..80, so "100x30" gives 100 columns and 30 rows.
            const size_t x = value.find('x');
            uint64_t c = 0, r = 0;
            ok = x != std::string::npos && ParseUnsigned(value.substr(0, x), 240, c, 10) &&
                 ParseUnsigned(value.substr(x + 1), 80, r, 10) && c >= 80 && r >= 25;
            columns = int(c);
            rows = int(r);
        } else if (arg == "--video") {
            std::string why;
            // ParseVideoMode writes its own message, which is used in place of the generic one
            // below.
            if (!ParseVideoMode(value, width, height, fps, why)) {
                error = "--video: " + why;
                return Outcome::Error;
            }
        } else if (arg == "--baud") {
            ok = ParseUnsigned(value, 12000000, n, 10) && n >= 300;
            baud = uint32_t(n);
        } else if (arg == "--video-slots") {
            ok = ParseUnsigned(value, 64, n, 10) && n >= 3;
            videoSlots = int(n);
        } else if (arg == "--tone") {
            ok = ParseUnsigned(value, 20000, n, 10) && n >= 20;
            toneHz = int(n);
        } else if (arg == "--target-layout") {
            ok = !value.empty() && value.size() < 140;
            targetLayout = value;
        } else if (arg == "--runtime-dir") {
            // Only an absolute path is accepted.
            ok = !value.empty() && value[0] == '/';
            runtimeDir = value;
        }
        if (!ok) {
            error = "invalid value '" + value + "' for " + arg + " (see --help)";
            return Outcome::Error;
        }
    }
    // Each console cell takes 8x13 pixels, plus one spare row. 80x25 needs 640x338 and fits even
    // 640x480, while 240x80 needs 1920x1053 and fits only 1920x1080. The check also runs with
    // --no-video, against the default or given size.
    if (columns * 8 > width || (rows + 1) * 13 > height) {
        error = "the console does not fit the video frame; choose a larger --video or a smaller --console";
        return Outcome::Error;
    }
    return Outcome::Run;
}
