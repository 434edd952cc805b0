// Fails when a source file includes a header of a layer it may not use.
//
//   zt_layer_check ROOT            check, print every offending include
//   zt_layer_check ROOT --list     print the offending includes as table rows
//
// Layers are groups of files named by path prefix (the longest prefix wins);
// each may use itself and the layers it lists. Known offenders that still
// wait for their hook are listed in kPending; an entry that no longer
// offends is reported so that the list only shrinks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    const char* name;
    std::vector<const char*> members; // path prefixes relative to the repository root
    std::vector<const char*> uses;    // the layers below that it may include
};

// Bottom up, as docs/ARCHITECTURE.md lists them.
const Layer kLayers[] = {
    {"log library", {"logbase/"}, {}},
    {"loggers", {"app/ZocLog.", "app/ZocNotice.", "app/ZocDeviceAccess."}, {"log library"}},
    {"fat engine", {"vdisk/fatfs/"}, {}},
    {"terminal emulator",
     {"terminal/CursorState.", "terminal/ScreenState.", "terminal/ParseState.", "terminal/Parser.",
      "terminal/Dispatcher.", "terminal/Terminal."},
     {"log library"}},
    {"protocol wire", {"device/protocol/Zo"}, {"loggers", "log library"}},
    {"sim media", {"sim/ZotSimMediaLayout.", "sim/ZotSimMediaReader.", "sim/ZotSimRegistry."}, {}},
    {"sim", {"sim/"}, {"protocol wire", "fat engine", "sim media", "loggers", "log library"}},
    {"state",
     {"app/ZocSettings.", "app/ZocGlobals.", "app/ZocEvent.", "app/ZocLockedRecord.", "app/ZocVersion.",
      "app/ZocUtils.", "app/ZocTimer."},
     {"protocol wire", "loggers", "log library"}},
    // The channel and the port interface it writes through (header only).
    {"protocol channel",
     {"device/protocol/ZocToviMsg.", "device/transport/ZocCommPortI.h",
      "device/transport/CSerialPortListener.h", "device/transport/ZocCaptureResponse.h"},
     {"protocol wire", "state", "loggers", "log library"}},
    // The Linux layer and the interfaces it implements for the layers above
    // (headers only).
    {"platform",
     {"platform/linux/", "device/transport/ZocVirtualCommPortI.h"},
     {"sim media", "loggers", "log library"}},
    {"devices",
     {"device/transport/", "device/sideports/", "device/firmware/", "media/", "vdisk/", "input/"},
     {"protocol channel", "protocol wire", "platform", "state", "fat engine", "sim media", "loggers",
      "log library"}},
    {"extensions", {"extensions/"}, {"devices"}},
    // The video panel draws with the GUI library, as the windows do.
    {"ui",
     {"ui/", "terminal/", "resources/", "media/ZocVideoPanel."},
     {"devices", "protocol channel", "protocol wire", "platform", "state", "terminal emulator", "fat engine",
      "loggers", "log library"}},
    {"app",
     {"app/"},
     {"ui", "devices", "protocol channel", "protocol wire", "platform", "state", "terminal emulator",
      "fat engine", "sim media", "loggers", "log library"}},
    {"tools",
     {"tools/"},
     {"devices", "protocol wire", "terminal emulator", "fat engine", "loggers", "log library"}},
};

// Folders holding no product code.
const char* const kSkipped[] = {".git",  ".deps", ".ci",       "build",   "bench",
                                "tests", "docs",  "packaging", "scripts", "cmake"};

// Includes that still reach up a layer: each waits for a hook or a move.
// (A vector: the list may be empty.)
const std::vector<std::pair<const char*, const char*>> kPending = {
#include "ZtLayerPending.inc"
};

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

const Layer* LayerOf(const std::string& path) {
    const Layer* best = nullptr;
    size_t bestLength = 0;
    for (const Layer& layer : kLayers)
        for (const char* prefix : layer.members)
            if (StartsWith(path, prefix) && std::strlen(prefix) > bestLength) {
                best = &layer;
                bestLength = std::strlen(prefix);
            }
    return best;
}

bool MayUse(const Layer& from, const Layer& to) {
    if (&from == &to)
        return true;
    return std::any_of(from.uses.begin(), from.uses.end(),
                       [&](const char* name) { return std::strcmp(name, to.name) == 0; });
}

// The project header an include line names, relative to the root ("" for
// system headers and lines that are not includes).
std::string IncludedFile(const fs::path& root, const std::string& file, const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return "";
    at = line.find_first_of("\"<", at + 7);
    if (at == std::string::npos)
        return "";
    const char close = line[at] == '"' ? '"' : '>';
    const size_t end = line.find(close, at + 1);
    if (end == std::string::npos)
        return "";
    const std::string name = line.substr(at + 1, end - at - 1);
    if (close == '>') {
        // The log library's public headers are included as <zotbase/...>.
        if (StartsWith(name, "zotbase/") && fs::exists(root / "logbase/include" / name))
            return "logbase/include/" + name;
        return "";
    }
    if (fs::exists(root / name))
        return name;
    const fs::path beside = fs::path(file).parent_path() / name;
    if (fs::exists(root / beside))
        return beside.lexically_normal().generic_string();
    return "";
}

bool IsSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".inc";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [--list]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const bool list = argc > 2 && std::strcmp(argv[2], "--list") == 0;

    std::vector<std::string> files;
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        // (Build folders are any "build*": build-asan, build-fuzz, ...)
        if (!top.is_directory() || name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 ||
            std::find_if(std::begin(kSkipped), std::end(kSkipped),
                         [&](const char* s) { return name == s; }) != std::end(kSkipped))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path()))
            if (entry.is_regular_file() && IsSource(entry.path()))
                files.push_back(fs::relative(entry.path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());

    std::set<std::pair<std::string, std::string>> pending;
    for (const auto& [file, header] : kPending)
        pending.emplace(file, header);
    std::set<std::pair<std::string, std::string>> seenPending;

    int failures = 0;
    for (const std::string& file : files) {
        const Layer* from = LayerOf(file);
        if (!from) {
            std::printf("%s: in no layer (add its folder to the layer table)\n", file.c_str());
            ++failures;
            continue;
        }
        std::ifstream in(root / file);
        std::string line;
        while (std::getline(in, line)) {
            const std::string header = IncludedFile(root, file, line);
            if (header.empty())
                continue;
            const Layer* to = LayerOf(header);
            if (!to || MayUse(*from, *to))
                continue;
            if (list) {
                std::printf("    {\"%s\", \"%s\"},\n", file.c_str(), header.c_str());
                continue;
            }
            if (pending.count({file, header})) {
                seenPending.emplace(file, header);
                continue;
            }
            std::printf("%s: includes %s: the %s layer may not use the %s layer\n", file.c_str(),
                        header.c_str(), from->name, to->name);
            ++failures;
        }
    }
    if (!list)
        for (const auto& entry : pending)
            if (!seenPending.count(entry))
                std::printf("note: %s no longer includes %s: remove it from the pending list\n",
                            entry.first.c_str(), entry.second.c_str());
    if (failures == 0 && !list)
        std::printf("layers: %zu files, no include reaches up a layer (%zu pending)\n", files.size(),
                    seenPending.size());
    return failures == 0 ? 0 : 1;
}
