/*
 * Handles the program's own command-line options before start-up. Every argument is checked in
 * turn; only the help and version flags are accepted, and any other word is a usage error that
 * returns status 2 at once. When a flag was seen, the matching text is printed and 0 is returned
 * so the caller ends the program. When no arguments are given, nothing is returned and the program
 * goes on to run.
 */
#include "app/ZocCommandLine.h"

#include "app/ZocVersion.h"

#include <cstring>

namespace {

// Printed through fputs, so it is copied as it stands, with no format directives.
constexpr const char* kHelp =
    "Usage: zorvanetovi [--help | --version]\n"
    "       zorvanetovi ctl [--json] COMMAND [ARGUMENTS]\n"
    "\n"
    "Zorvane Tovi is the desktop console for the Tovi, a USB keyboard-video-mouse\n"
    "device. It shows the target computer's screen, forwards the keyboard and mouse,\n"
    "and finds a plugged-in Tovi by itself: start it without options.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Scripting:\n"
    "  'zorvanetovi ctl COMMAND' drives the running program from a script through\n"
    "  its control socket ($XDG_RUNTIME_DIR/zorvanetovi/control, this user only;\n"
    "  it can be turned off in the settings): status, type TEXT, key COMBO...,\n"
    "  mouse move|click|scroll, power on|off|reset|press MS, leds,\n"
    "  screenshot FILE.png, text, wait-text REGEX [--timeout S], disk\n"
    "  mount|unmount|status|put|get|ls, record start|stop. Every command takes\n"
    "  --json. Exit status: 0 done, 1 not done or timed out, 2 usage error, 3 the\n"
    "  program is not running or no Tovi is connected. See 'zorvanetovi ctl --help'.\n"
    "\n"
    "Files:\n"
    "  Settings (ZorvaneTovi.cfg) and logs (ZorvaneTovi.log) are kept in\n"
    "  $XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi/ (by default ~/.local/share/...).\n"
    "  Only one instance runs per user: starting another one brings the running\n"
    "  one's window to the front.\n"
    "\n"
    "Device access:\n"
    "  The Tovi's serial port (/dev/ttyUSB*), HID interface (/dev/hidraw*) and\n"
    "  camera (/dev/video*) are opened by the user logged in at the computer\n"
    "  through the udev rule installed with the package (70-zorvanetovi.rules).\n"
    "  Unplug the Tovi and plug it in again after installing it.\n";

} // namespace

std::optional<int> ZocCommandLine::Handle(int argc, char** argv, FILE* out, FILE* err) {
    bool help = false, version = false;
    // Starts at 1 to skip the program name. The first unknown argument ends the scan, so "--help
    // foo" returns 2 and prints nothing to `out`.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            help = true;
        } else if (!std::strcmp(arg, "--version") || !std::strcmp(arg, "-V")) {
            version = true;
        } else {
            std::fprintf(err, "zorvanetovi: unexpected argument '%s'\nTry 'zorvanetovi --help'.\n", arg);
            return 2;
        }
    }
    // Help wins over version whatever the order: "-V -h" prints only the help text.
    if (help)
        std::fputs(kHelp, out);
    else if (version)
        std::fprintf(out, "zorvanetovi (Zorvane Tovi) %s\n", ZocVersion::AppVersion.GetText());
    else
        return std::nullopt;
    // Reached only after one of the two texts was printed.
    return 0;
}
