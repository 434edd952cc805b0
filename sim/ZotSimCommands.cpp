/*
 * Implements the simulator's text control commands as a static table of name, help text and
 * handler. Run splits a line into a command word and a trimmed argument, logs it, and calls the
 * handler that Find locates by exact name. Handlers work directly on the device's private members.
 * They update its options and push each change to the link, camera, audio or registry when those
 * are present. Help is built from the same table, so every entry with help text appears there.
 */
#include "sim/ZotSimCommands.h"

#include "sim/ZotSimDevice.h"
#include "sim/ZotSimLink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {
// Accepts one optional trailing '%' and requires the rest to parse completely as a number from 0
// to 100. For example, "12.5%" gives 12.5, while "150", "5x" or a lone "%" fail.
bool ParsePercent(std::string text, double& value) {
    if (!text.empty() && text.back() == '%')
        text.pop_back();
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end != text.c_str() && *end == '\0' && value >= 0.0 && value <= 100.0;
}

// The answer of commands that need the link while the device is unplugged.
const char kUnplugged[] = "error: unplugged\n";
} // namespace

const std::vector<ZotSimCommands::Command>& ZotSimCommands::Table() {
    // The handlers reach into the device (a friend of this class).
    using D = ZotSimDevice;
    using A = const std::string&;
    // The share of outgoing bytes corrupted (noise) or messages dropped.
    static const auto faultShare = [](D& d, const char* cmd, A arg, double& share) -> std::string {
        double percent = 0;
        if (!ParsePercent(arg, percent))
            return std::string("error: ") + cmd + " takes a percentage from 0 to 100\n";
        // share refers to the option field itself, so the value is kept in the options even with
        // no link. When there is a link, both current shares are pushed to it together.
        share = percent;
        if (d.mLink)
            d.mLink->SetFaults(d.mOptions.noisePercent, d.mOptions.dropPercent);
        char text[64];
        // %g prints the value compactly, e.g. 12.5 gives "ok noise 12.5%".
        std::snprintf(text, sizeof text, "ok %s %g%%\n", cmd, percent);
        return text;
    };
    // The table is built on the first call and shared afterwards. Entries with a null help text
    // still run but stay out of Help.
    static const std::vector<Command> kTable = {
        {"help", nullptr, [](D&, A) { return Help(); }},
        {"status", "status               identity, endpoints and counters",
         [](D& d, A) { return d.Status() + "\n"; }},
        {"screen", "screen               the target console as text",
         [](D& d, A) {
             // Blank rows inside the screen go out as one space, so that the
             // empty line still ends the block.
             const std::string text = d.mTarget.ScreenText();
             std::string answer;
             // Only newline-terminated rows are copied, each with its newline. The extra newline
             // added at the end closes the block.
             size_t start = 0;
             for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
                 answer += nl == start ? std::string(" \n") : text.substr(start, nl - start + 1);
             return answer + "\n";
         }},
        {"keys", "keys                 number of keyboard reports received",
         [](D& d, A) { return std::to_string(d.mTarget.KeyboardReportCount()) + "\n"; }},
        {"keyboard", "keyboard             keyboard state of the target (held: keys down now)",
         [](D& d, A) { return d.mTarget.KeyboardStatus() + "\n"; }},
        {"mouse", "mouse                pointer, buttons, wheel",
         [](D& d, A) { return d.mTarget.MouseStatus() + "\n"; }},
        {"log", "log [N]              the last N protocol events (default 50)",
         [](D& d, A arg) {
             long count = 50;
             if (!arg.empty()) {
                 char* end = nullptr;
                 count = std::strtol(arg.c_str(), &end, 10);
                 // The whole argument must be a base-10 number from 1 to 100000. For example, "20"
                 // gives the last 20 events, while "20x" is refused.
                 if (*end != '\0' || count < 1 || count > 100000)
                     return std::string("error: log takes a line count of 1 or more\n");
             }
             return d.mLog.Last(size_t(count)) + "\n";
         }},
        {"unplug", "unplug | replug      remove or restore the device and its registry entry",
         [](D& d, A) {
             // unplug and replug check mPlugged first, so repeating one answers with an error and
             // does nothing.
             if (!d.mPlugged)
                 return std::string("error: already unplugged\n");
             d.Unplug();
             return std::string("ok unplugged\n");
         }},
        {"replug", nullptr,
         [](D& d, A) {
             if (d.mPlugged)
                 return std::string("error: already plugged in\n");
             std::string error;
             if (!d.Plug(error))
                 return "error: " + error + "\n";
             return "ok plugged in, serial " + d.mSerialPath + "\n";
         }},
        {"noise", "noise PERCENT        corrupt that share of outgoing bytes",
         [](D& d, A arg) { return faultShare(d, "noise", arg, d.mOptions.noisePercent); }},
        {"drop", "drop PERCENT         drop that share of outgoing messages",
         [](D& d, A arg) { return faultShare(d, "drop", arg, d.mOptions.dropPercent); }},
        {"silent", "silent on|off        stop or resume answering",
         [](D& d, A arg) {
             if (arg != "on" && arg != "off")
                 return std::string("error: silent takes 'on' or 'off'\n");
             // The flag is stored in the options and, when there is a link, sent to it at once.
             d.mOptions.silent = arg == "on";
             if (d.mLink)
                 d.mLink->SetSilent(d.mOptions.silent);
             return "ok silent " + arg + "\n";
         }},
        {"version", "version MAJOR.MINOR  message version of the next ToviInfo",
         [](D& d, A arg) {
             ZotSimVersion v;
             if (!ZotSimOptions::ParseVersion(arg, v))
                 return std::string("error: version takes MAJOR.MINOR, e.g. 1.4\n");
             d.mOptions.messageVersion = v;
             if (d.mLink)
                 d.mLink->SetMessageVersion(v);
             return "ok version " + arg + "\n";
         }},
        {"audio", "audio tone|silence   audio input content",
         [](D& d, A arg) {
             if (arg != "tone" && arg != "silence")
                 return std::string("error: audio takes 'tone' or 'silence'\n");
             d.mOptions.tone = arg == "tone";
             // The audio source is updated directly, whether or not there is a link.
             d.mAudio.SetTone(d.mOptions.tone);
             return "ok audio " + arg + "\n";
         }},
        {"video", "video WxH[@FPS]      camera mode",
         [](D& d, A arg) {
             if (!d.mOptions.video)
                 return std::string("error: this simulated Tovi has no camera (--no-video)\n");
             // f starts as the current frame rate and is passed to ParseVideoMode by reference.
             int w = 0, h = 0, f = d.mOptions.fps;
             std::string error;
             if (!ZotSimOptions::ParseVideoMode(arg, w, h, f, error))
                 return "error: " + error + "\n";
             // The console must fit at 8 pixels per column and 13 per row, plus one spare row. For
             // example, 80 columns by 25 rows need at least 640 by 338.
             if (d.mOptions.columns * 8 > w || (d.mOptions.rows + 1) * 13 > h)
                 return "error: the console does not fit " + arg + "\n";
             d.mOptions.width = w;
             d.mOptions.height = h;
             d.mOptions.fps = f;
             d.mCamera.SetMode(w, h, f);
             // The registry entry is rewritten only while the device is plugged in.
             if (d.mPlugged)
                 d.mRegistry.Write(d.mId, d.RegistryJson(), error);
             return "ok video " + std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(f) +
                    "\n";
         }},
        {"type", "type TEXT            type on the target's own keyboard",
         [](D& d, A arg) {
             if (arg.empty())
                 return std::string("error: type needs the text to type\n");
             d.mTarget.TypeText(arg);
             return std::string("ok\n");
         }},
        {"edid", "edid                 last resolution code set through HID",
         [](D& d, A) {
             const int code = d.mHid.GetLastCode();
             return code < 0 ? std::string("none\n") : std::to_string(code) + "\n";
         }},
        {"disk",
         "disk ls|get|mkdir|rm PATH, disk put PATH TEXT\n"
         "                     the target using the inserted drive",
         [](D& d, A arg) { return d.mLink ? d.mLink->DiskCommand(arg) : std::string(kUnplugged); }},
        {"atx", "atx                  the target's ATX board: power, LEDs, presses, pins",
         [](D& d, A arg) {
             if (!d.mLink)
                 return std::string(kUnplugged);
             // Any argument is refused.
             return arg.empty() ? d.mLink->Atx().Status() + "\n" : "error: atx takes no argument\n";
         }},
        {"fw",
         "fw                   the flash: update stage, sectors, blocks, result\n"
         "fw fail erase|write|crc|off   leave erases/writes unanswered, report a bad CRC\n"
         "fw slow [on|off]     slow erases and writes",
         [](D& d, A arg) {
             if (!d.mLink)
                 return std::string(kUnplugged);
             ZotSimFlash& flash = d.mLink->Flash();
             if (arg.empty())
                 return flash.Status() + "\n";
             // Each fault phrase must match the argument exactly, including its single space.
             static const std::pair<const char*, ZotSimFlash::Fault> kFaults[] = {
                 {"fail erase", ZotSimFlash::Fault::Erase},
                 {"fail write", ZotSimFlash::Fault::Write},
                 {"fail crc", ZotSimFlash::Fault::Crc},
                 {"fail off", ZotSimFlash::Fault::None}};
             for (const auto& [text, fault] : kFaults) {
                 if (arg == text) {
                     flash.SetFault(fault);
                     return "ok fw " + arg + "\n";
                 }
             }
             if (arg == "slow" || arg == "slow on" || arg == "slow off") {
                 // A bare "slow" turns slow mode on, the same as "slow on".
                 flash.SetSlow(arg != "slow off");
                 return "ok fw " + arg + "\n";
             }
             return std::string("error: fw takes nothing, 'fail erase|write|crc|off' or 'slow [on|off]'\n");
         }},
        {"vterm", "vterm                the last bytes the target's serial console received",
         [](D& d, A) { return (d.mLink ? d.mLink->VTermReceived() : std::string(kUnplugged)) + "\n"; }},
        {"vcomm", "vcomm                what the target's serial line (virtual serial port) received",
         [](D& d, A) { return (d.mLink ? d.mLink->VCommStatus() : std::string(kUnplugged)) + "\n"; }},
        {"quit", "quit                 unplug and exit",
         [](D& d, A) {
             // Only sets the flag; this handler does not unplug or stop anything itself.
             d.mQuit = true;
             return std::string("ok quitting\n");
         }},
    };
    return kTable;
}

const ZotSimCommands::Command* ZotSimCommands::Find(const std::string& name) {
    // Linear search in table order; the first entry with an equal name wins.
    for (const Command& command : Table())
        if (name == command.name)
            return &command;
    return nullptr;
}

std::string ZotSimCommands::Help() {
    std::string text = "commands:\n";
    for (const Command& command : Table()) {
        if (!command.help)
            continue;
        // Multi-line help texts are split so that every line gets the same two-space indent.
        std::istringstream lines(command.help);
        for (std::string line; std::getline(lines, line);)
            text += "  " + line + "\n";
    }
    // The trailing empty line ends the answer block.
    return text + "\n";
}

std::string ZotSimCommands::Run(ZotSimDevice& device, const std::string& line) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd;
    // The argument is the rest of the line after the command word, with leading whitespace
    // skipped. For example, "  noise   5% " gives cmd "noise" and, after trimming, arg "5%".
    std::getline(in >> std::ws, arg);
    while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t'))
        arg.pop_back();
    // An empty or blank line is answered before logging, so it leaves no event.
    if (cmd.empty())
        return "error: empty command (try 'help')\n";
    // The line is logged before the lookup, so unknown commands also reach the event log, cut to
    // 200 characters.
    device.mLog.Add("control: %s", line.substr(0, 200).c_str());
    if (const Command* command = Find(cmd))
        return command->handler(device, arg);
    return "error: unknown command '" + cmd + "' (try 'help')\n";
}
