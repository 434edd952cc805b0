/*
 * Implements the shared helpers: path and text utilities, operating-system queries, a refresh-rate
 * meter, and answers read from the settings record and the Tovi's last information.
 * GetKeyboardLayout calls GetKeyboardLayoutName, which takes a test override or asks the X server
 * through CurrentXkbLayoutName; that parses the keymap's symbols name with LayoutFromXkbSymbols,
 * falls back to the root window's rules names, and KeyboardLayoutFromName maps the result.
 * PrepareOutputFolder uses GetDefaultUserFolder to decide whether a missing folder may be created.
 */
#include "app/ZocUtils.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"

#include <SDL.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <imgui.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------- String

std::string ZocUtils::String::CombinePath(const std::string& folder, const std::string& name) {
    // Examples: "a" and "b" give "a/b", "a/" and "b" give "a/b", and an empty folder with "b"
    // gives "/b".
    if ((!folder.empty() && folder.back() == '/') || (!name.empty() && name.front() == '/'))
        return folder + name;
    return folder + "/" + name;
}

bool ZocUtils::String::BeginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ZocUtils::String::Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ZocUtils::String::GetLastBracedString(const std::string& text) {
    // rfind takes the last "(", so "x (a) (b)" gives "b"; an opening bracket at index 0, as in
    // "(a)", yields empty.
    size_t open = text.rfind('(');
    if (open == std::string::npos || open == 0)
        return {};
    size_t close = text.find(')', open + 1);
    if (close == std::string::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

std::string ZocUtils::String::GetCompactDateTimeString() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof(text), "%4d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::u16string ZocUtils::String::AnsiToUtf16(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    // Code points equal the byte values, which reads the text as Latin-1; a UTF-8 multibyte
    // sequence becomes several characters.
    for (unsigned char c : text)
        wide.push_back(char16_t(c));
    return wide;
}

// ---------------------------------------------------------------- Os

std::string ZocUtils::Os::GetCPUArchitecture() {
    utsname name{};
    if (uname(&name) != 0 || name.machine[0] == 0)
        return "Unknown";
    return name.machine;
}

ZocUtils::Os::KeyboardLayout ZocUtils::Os::KeyboardLayoutFromName(const std::string& layout) {
    if (layout.empty()) {
        ZocLog::Keyboard().Error("Failed to get the current keyboard layout input source.");
        return Unknown;
    }
    // "de(nodeadkeys)" and "de" are both German.
    std::string base = layout.substr(0, layout.find('('));
    struct Entry {
        const char* name;
        KeyboardLayout layout;
    };
    // Only these four and Unknown come out of this function, never Other; the match uses the name
    // before any "(", or the whole name when there is none.
    static const Entry kLayouts[] = {{"us", US}, {"gb", British}, {"de", German}, {"fr", French}};
    for (const Entry& entry : kLayouts)
        if (base == entry.name)
            return entry.layout;
    ZocLog::Keyboard().Info("Unsupported keyboard layout: %s", layout.c_str());
    return Unknown;
}

std::string ZocUtils::Os::LayoutFromXkbSymbols(const std::string& symbols, int group) {
    // Components joined by '+'; the first is the model's keys ("pc"), the
    // others layouts (optionally ":N" for group N, 1-based) or options
    // such as "inet(evdev)" and "group(...)".
    static const char* const kNotLayouts[] = {"pc",     "inet",      "group",     "compose",
                                              "level3", "level5",    "ctrl",      "capslock",
                                              "altwin", "terminate", "srvr_ctrl", "keypad"};
    // Trace for "pc+us+de:2+inet(evdev)" with group 1: "pc" is skipped without counting, "us"
    // takes group 0 and raises nth to 1, and "de:2" gets group 1 from its suffix and is returned
    // as "de".
    size_t start = 0;
    int nth = 0;
    // The bound is inclusive, so an empty component after a trailing '+' is still visited; an
    // empty symbols string yields one empty part, which is skipped, and the result is empty.
    while (start <= symbols.size()) {
        size_t end = symbols.find('+', start);
        if (end == std::string::npos)
            end = symbols.size();
        std::string part = symbols.substr(start, end - start);
        start = end + 1;
        int partGroup = nth;
        const size_t colon = part.find(':');
        if (colon != std::string::npos) {
            // An explicit ":N" overrides the position; a non-numeric N makes atoi return 0, giving
            // group -1, which matches no group from 0 up.
            partGroup = std::atoi(part.c_str() + colon + 1) - 1;
            part.erase(colon);
        }
        const std::string base = part.substr(0, part.find('('));
        bool layout = !base.empty();
        for (const char* name : kNotLayouts)
            layout = layout && base != name;
        if (!layout)
            continue;
        if (partGroup == group)
            return part;
        // Only accepted layouts advance the position, so options placed between layouts do not
        // shift the group numbering.
        ++nth;
    }
    return {};
}

namespace {
// The layout name ("us", "de(nodeadkeys)") of the X server's current keyboard
// group: from the symbols name of the keymap in use (what setxkbmap and the
// desktop's layout switcher change), else from the XKB rules names on the
// root window; empty when unknown.
std::string CurrentXkbLayoutName() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    std::string result;
    XkbStateRec state{};
    int group = 0;
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        group = state.group;
    if (XkbDescPtr desc = XkbAllocKeyboard()) {
        if (XkbGetNames(display, XkbSymbolsNameMask, desc) == Success && desc->names &&
            desc->names->symbols) {
            if (char* name = XGetAtomName(display, desc->names->symbols)) {
                result = ZocUtils::Os::LayoutFromXkbSymbols(name, group);
                XFree(name);
            }
        }
        XkbFreeKeyboard(desc, 0, True);
    }
    // The rules-names fallback runs only when the symbols name gave no layout for this group.
    if (!result.empty()) {
        XCloseDisplay(display);
        return result;
    }
    // Passing True creates no atom; None means no rules names were ever set on this server.
    Atom rulesAtom = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (rulesAtom != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length argument counts 32-bit units, so up to 4096 bytes are read; only 8-bit string
        // data is parsed.
        if (XGetWindowProperty(display, DefaultRootWindow(display), rulesAtom, 0, 1024, False, XA_STRING,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 8) {
            // rules \0 model \0 layouts \0 variants \0 options
            std::vector<std::string> fields;
            std::string field;
            // Splits on NUL, and the final push keeps the last field. Example: fields "evdev",
            // "pc105", "us,de", ",nodeadkeys" with group 1 give "de(nodeadkeys)"; group 0 gives
            // "us" because its variant is empty.
            for (unsigned long i = 0; i < count; ++i) {
                if (data[i] == 0) {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field.push_back(char(data[i]));
                }
            }
            fields.push_back(field);
            // Returns the index-th comma-separated entry, or empty when the list has fewer
            // entries; the last entry runs to the end because find returns npos and substr takes
            // the rest.
            auto nth = [](const std::string& list, int index) {
                size_t start = 0;
                for (int i = 0; i < index; ++i) {
                    start = list.find(',', start);
                    if (start == std::string::npos)
                        return std::string();
                    ++start;
                }
                return list.substr(start, list.find(',', start) - start);
            };
            // Without a layouts field the result stays empty; a variant is appended only to a
            // non-empty layout.
            if (fields.size() > 2) {
                result = nth(fields[2], group);
                std::string variant = fields.size() > 3 ? nth(fields[3], group) : std::string();
                if (!result.empty() && !variant.empty())
                    result += "(" + variant + ")";
            }
        }
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return result;
}
} // namespace

ZocUtils::Os::KeyboardLayout ZocUtils::Os::GetKeyboardLayout() {
    return KeyboardLayoutFromName(GetKeyboardLayoutName());
}

bool ZocUtils::Os::IsValidKeyboardLayoutName(std::string_view name) {
    auto word = [](std::string_view w, bool upper) {
        if (w.empty() || w.size() > 64)
            return false;
        for (char c : w) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                            (upper && c >= 'A' && c <= 'Z');
            if (!ok)
                return false;
        }
        return true;
    };
    const size_t open = name.find('(');
    if (open == std::string_view::npos)
        return word(name, false);
    if (name.back() != ')')
        return false;
    // For "de(nodeadkeys)" open is 2 and the variant is the 10 characters from index 3; "de()"
    // fails because the variant is empty, and a nested "(" fails the character check.
    return word(name.substr(0, open), false) && word(name.substr(open + 1, name.size() - open - 2), true);
}

std::string ZocUtils::Os::GetKeyboardLayoutName() {
    // End-to-end tests run on a virtual X server whose keymap cannot be
    // changed: they name the layout instead ("gb", "de(nodeadkeys)").
    if (const char* name = std::getenv("ZT_TEST_KEYBOARD_LAYOUT"); name && *name)
        return name;
    return CurrentXkbLayoutName();
}

std::string ZocUtils::Os::GetCurrentExeFolder() {
    char path[PATH_MAX];
    // realpath resolves the /proc/self/exe link to the program's real path.
    if (!realpath("/proc/self/exe", path))
        return ".";
    std::string folder = path;
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

std::string ZocUtils::Os::GetLibraryPath(const std::string& name) {
    // Next to the program in the build tree; in the program's private library
    // folder where it is installed (bin/../lib/<arch>/zorvanetovi).
    const std::string file = "lib" + name + ".so";
    const std::string beside = String::CombinePath(GetCurrentExeFolder(), file);
#ifdef ZT_PRIVATE_LIBDIR_FROM_BIN
    // The installed location is tried only when nothing exists beside the program; when neither
    // exists the beside path is still returned.
    if (access(beside.c_str(), F_OK) != 0) {
        const std::string installed =
            String::CombinePath(String::CombinePath(GetCurrentExeFolder(), ZT_PRIVATE_LIBDIR_FROM_BIN), file);
        if (access(installed.c_str(), F_OK) == 0)
            return installed;
    }
#endif
    return beside;
}

std::string ZocUtils::Os::GetHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

bool ZocUtils::Os::GetUserFolder(UserFolder which, std::string& folder, std::string& error) {
    const char* key = which == UserFolder::Pictures ? "XDG_PICTURES_DIR"
                      : which == UserFolder::Videos ? "XDG_VIDEOS_DIR"
                                                    : "XDG_DOWNLOAD_DIR";
    std::string home = GetHomeFolder();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME when set and non-empty, else the home folder's ".config".
    std::string file =
        (configHome && *configHome ? std::string(configHome) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    // Lines look like: XDG_PICTURES_DIR="$HOME/Pictures"
    std::string line;
    while (std::getline(in, line)) {
        // The first line that starts exactly with the key and "=" wins; indented or commented
        // lines never match.
        if (!String::BeginsWith(line, std::string(key) + "="))
            continue;
        std::string value = line.substr(std::string(key).size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/Pictures" becomes the home folder plus "/Pictures"; other forms such as "${HOME}"
        // are not expanded and so fail the absolute-path check below.
        if (String::BeginsWith(value, "$HOME"))
            value = home + value.substr(5);
        if (value.empty() || value.front() != '/') {
            error = std::string(key) + " in " + file + " is not an absolute folder";
            return false;
        }
        folder = value;
        return true;
    }
    error = std::string(key) + " is not set in " + file;
    return false;
}

std::string ZocUtils::Os::GetDefaultUserFolder(UserFolder which) {
    std::string folder, error;
    if (GetUserFolder(which, folder, error))
        return folder;
    return GetHomeFolder() + (which == UserFolder::Pictures ? "/Pictures"
                              : which == UserFolder::Videos ? "/Videos"
                                                            : "/Downloads");
}

bool ZocUtils::Os::PrepareOutputFolder(UserFolder which, const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "No folder is set in the settings";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path path(folder);
    // An error while checking counts as missing, since exists returns false with ec set.
    if (!std::filesystem::exists(path, ec)) {
        const std::filesystem::path standard(GetDefaultUserFolder(which));
        // Lexical normalisation makes "/data/./Pictures" equal "/data/Pictures"; only the default
        // folder is created.
        if (path.lexically_normal() != standard.lexically_normal()) {
            error = "The folder '" + folder + "' does not exist";
            return false;
        }
        // create_directories returns false without an error when the folder already exists, so
        // only a set ec is a failure.
        if (!std::filesystem::create_directories(path, ec) && ec) {
            error = "The folder '" + folder + "' cannot be created: " + ec.message();
            return false;
        }
        ZocLog::Application().Info("Created the folder %s", folder.c_str());
    }
    if (!std::filesystem::is_directory(path, ec)) {
        error = "'" + folder + "' is not a folder";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "The folder '" + folder + "' is not writable";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- RefreshRateCounter

uint32_t ZocUtils::RefreshRateCounter::sCallsSinceCheck = 0;
uint32_t ZocUtils::RefreshRateCounter::sReportsSinceInfo = 0;

ZocUtils::RefreshRateCounter::RefreshRateCounter(const char* name, uint32_t checkEvery,
                                                 uint32_t intervalSeconds)
    : mName(name ? name : ""), mCheckEvery(checkEvery), mIntervalMs(intervalSeconds * 1000) {}

void ZocUtils::RefreshRateCounter::OnRefresh() {
    OnRefresh(SDL_GetTicks64());
}

void ZocUtils::RefreshRateCounter::OnRefresh(uint64_t nowMs) {
    // Measured from the first frame, not from construction.
    if (mCount == 0 && mLastCheckMs == 0)
        mLastCheckMs = nowMs;
    ++mCount;
    // The counter is static and post-incremented: with checkEvery 60 the check runs on the 61st
    // call counted over all instances, then the count restarts.
    if (sCallsSinceCheck++ < mCheckEvery)
        return;
    sCallsSinceCheck = 0;
    uint64_t elapsed = nowMs - mLastCheckMs;
    // Before the interval has passed the frames keep accumulating, so the rate covers the whole
    // elapsed span; for example 300 frames over 5000 ms give 60.0.
    if (elapsed < mIntervalMs || elapsed == 0)
        return;
    double rate = double(mCount) * 1000.0 / double(elapsed);
    // Reports one to ten log at Debug; the eleventh logs at Info and resets the shared count,
    // giving a cycle of eleven.
    if (++sReportsSinceInfo <= 10) {
        ZocLog::System().Debug("%s refresh rate: %.1f", mName.c_str(), rate);
    } else {
        // Every eleventh report says what the GUI library measures.
        sReportsSinceInfo = 0;
        // Without a GUI context the counted rate is logged instead.
        if (ImGui::GetCurrentContext())
            rate = ImGui::GetIO().Framerate;
        ZocLog::System().Info("%s refresh rate: %.1f", mName.c_str(), rate);
    }
    mCount = 0;
    mLastCheckMs = nowMs;
}

// ---------------------------------------------------------------- settings-derived

bool ZocUtils::IsUsbCdcEnabledOnHost() {
    uint32_t enabled = ZocSettings::Instance().toviConfig.features.enabledList;
    return (enabled & (1u << 1)) != 0;
}

bool ZocUtils::IsUsbCdcEnabledOnTovi() {
    uint32_t features = ZocGlobals::toviInfo.Get().features;
    return (features & ZoMsg::Body::ToviInfo::kFeatureUsbCdc) != 0;
}

int ZocUtils::GetDesiredCommWaitTimeout(int ms) {
    // Only these exact rates are scaled, with integer arithmetic: 1000 ms becomes 1500 at 1500000
    // and 2000 at 921600; every other rate returns ms unchanged.
    switch (ZocSettings::Instance().device.comm.baudRate) {
    case 1500000:
        return ms * 3 / 2;
    case 921600:
        return ms * 2;
    default:
        return ms;
    }
}

uint32_t ZocUtils::FindDisplay(int x, int y) {
    // SDL reports failure as a negative count; zero displays simply fall through to return 0.
    int count = SDL_GetNumVideoDisplays();
    if (count < 0) {
        ZocLog::System().Error("Failed to get displays' info, error %s", SDL_GetError());
        return 0;
    }
    // The first display whose half-open bounds contain the point wins: with display 0 at 0,0 sized
    // 1920x1080, x 1920 lies outside it. Unreadable displays are skipped, and the index is offset
    // by one so 0 means none.
    for (int index = 0; index < count; ++index) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(index, &bounds) != 0) {
            ZocLog::System().Warn("Failed to get display's bounds, error %s", SDL_GetError());
            continue;
        }
        if (x >= bounds.x && x < bounds.x + bounds.w && y >= bounds.y && y < bounds.y + bounds.h)
            return uint32_t(index) + 1;
    }
    return 0;
}
