// Character accuracy and time of reading the simulated target's console
// (tovi-sim's renderer) in several video modes: a full 80 x 25 screen, and a
// 400 x 100 region. Times are the wall clock (what the operator waits) and
// the CPU time of every thread, the median of `--repeat N` readings (3);
// loading the engines is timed apart, with the memory they take.
// Then the same for the screens of ZotScreenCorpus (console and outline
// fonts from Debian's packages) in 1920x1080, 1280x720 and 1024x768, each
// read by this reader and by the engine alone with its default settings
// (what `tesseract IMAGE -` does): accuracy and wall time of each, and the
// CPU time of ours.
// `--workers N` sets the number of engines reading at once (one per
// processor by default), `--mode WxH` measures one video mode only,
// `--sim` / `--corpus` one of the two sets, `--screen NAME` one screen of
// the corpus, `--write DIR` saves its pictures (PNG) and texts, `--sweep`
// also tries line heights and blur radii, `--diff` prints the lines read
// wrong.
#include "media/screentext/ScreenTextFixture.h"
#include "media/screentext/ZotScreenCorpus.h"
#include "media/screentext/ZotScreenText.h"

#include <lodepng.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
bool gDiff = false;
int gRepeat = 3;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// The lines read differently from what the console holds, each line once.
void PrintDiff(const std::string& expected, const std::string& read) {
    std::vector<std::string> a = Lines(Normalise(expected)), b = Lines(Normalise(read));
    std::vector<std::string> shown;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string want = i < a.size() ? a[i] : "", got = i < b.size() ? b[i] : "";
        if (want == got || std::find(shown.begin(), shown.end(), want + "\n" + got) != shown.end())
            continue;
        shown.push_back(want + "\n" + got);
        std::printf("    - %s\n    + %s\n", want.c_str(), got.c_str());
    }
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds of the whole process, threads that ended included.
double ProcessCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string LoadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Run(ZotScreenText& reader, const ConsoleFrame& f, ZotScreenTextPrep::Rect region,
         const ZotScreenTextPrep::Options& options, const char* label, const std::string& expected) {
    std::vector<double> walls, cpus, preps;
    ZotScreenText::Result result;
    ZotScreenTextPrep::Image image;
    for (int run = 0; run < gRepeat; ++run) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = ProcessCpu();
        std::string error;
        if (!ZotScreenTextPrep::Prepare(f.rgba.data(), f.width, f.height, f.width * 4, region, image, error,
                                        options)) {
            std::printf("%s: %s\n", label, error.c_str());
            return;
        }
        preps.push_back(Seconds(start));
        result = reader.Read(image);
        walls.push_back(Seconds(start));
        cpus.push_back(ProcessCpu() - cpuStart);
    }
    std::printf(
        "%-34s line %2d px x %.2f  accuracy %6.2f %%  prepare %5.1f ms  wall %6.1f ms  cpu %6.1f ms\n", label,
        image.lineHeight, image.scale, 100 * CharacterAccuracy(expected, result.text), Median(preps) * 1e3,
        Median(walls) * 1e3, Median(cpus) * 1e3);
    if (gDiff)
        PrintDiff(expected, result.text);
}
// The engine alone, as its command-line program reads a picture: default
// settings, the page's layout found by the engine.
std::string ReadPlain(tesseract::TessBaseAPI& api, const ZotScreenCorpus::Picture& p) {
    std::vector<uint8_t> rgb(size_t(p.width) * size_t(p.height) * 3);
    for (size_t i = 0; i < size_t(p.width) * size_t(p.height); ++i)
        std::memcpy(&rgb[i * 3], &p.rgba[i * 4], 3);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(rgb.data(), p.width, p.height, 3, p.width * 3);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    return text ? text.get() : "";
}

void RunCorpus(ZotScreenText& reader, int onlyWidth, int onlyHeight, const std::string& onlyScreen,
               const std::string& writeTo) {
    tesseract::TessBaseAPI plain;
    if (plain.Init(ZotScreenText::FindLanguageFolder().c_str(), "eng") != 0) {
        std::printf("the engine alone could not be loaded\n");
        return;
    }
    plain.SetVariable("debug_file", "/dev/null");
    std::printf("\n%-16s %-10s %9s %9s %9s %9s %9s\n", "screen", "mode", "ours %", "ours ms", "ours cpu",
                "plain %", "plain ms");
    double worst = 1;
    int worse = 0, pictures = 0;
    for (const std::string& screen : ZotScreenCorpus::Screens()) {
        if (!onlyScreen.empty() && screen != onlyScreen)
            continue;
        for (auto [w, h] : ZotScreenCorpus::Modes()) {
            if (onlyWidth > 0 && (w != onlyWidth || h != onlyHeight))
                continue;
            ZotScreenCorpus::Picture p;
            std::string error;
            if (!ZotScreenCorpus::Render(screen, w, h, p, error)) {
                std::printf("%-16s %dx%d: %s\n", screen.c_str(), w, h, error.c_str());
                continue;
            }
            if (!writeTo.empty()) {
                std::string base = writeTo + "/" + screen + "-" + std::to_string(w) + "x" + std::to_string(h);
                lodepng::encode(base + ".png", p.rgba, unsigned(w), unsigned(h));
                std::ofstream(base + ".txt") << p.text;
            }
            std::vector<double> walls, cpus;
            ZotScreenText::Result ours;
            for (int run = 0; run < gRepeat; ++run) {
                auto start = std::chrono::steady_clock::now();
                double cpuStart = ProcessCpu();
                ours = reader.Read(p.rgba.data(), w, h, w * 4);
                walls.push_back(Seconds(start));
                cpus.push_back(ProcessCpu() - cpuStart);
            }
            auto start = std::chrono::steady_clock::now();
            std::string alone = ReadPlain(plain, p);
            double plainWall = Seconds(start);
            double a = CharacterAccuracy(p.text, ours.text), b = CharacterAccuracy(p.text, alone);
            char mode[32];
            std::snprintf(mode, sizeof mode, "%dx%d", w, h);
            std::printf("%-16s %-10s %9.2f %9.0f %9.0f %9.2f %9.0f%s\n", screen.c_str(), mode, 100 * a,
                        Median(walls) * 1e3, Median(cpus) * 1e3, 100 * b, plainWall * 1e3,
                        a < b ? "  (below the engine alone)" : "");
            std::fflush(stdout);
            if (gDiff)
                PrintDiff(p.text, ours.text);
            worst = std::min(worst, a);
            worse += a < b;
            ++pictures;
        }
    }
    std::printf("%d pictures: lowest accuracy %.2f %%, %d below the engine alone\n", pictures, 100 * worst,
                worse);
    plain.End();
}
} // namespace

int main(int argc, char** argv) {
    bool sweep = false, sim = true, corpus = true;
    int workers = 0, onlyWidth = 0, onlyHeight = 0;
    std::string onlyScreen, writeTo;
    for (int i = 1; i < argc; ++i) {
        sweep = sweep || !std::strcmp(argv[i], "--sweep");
        gDiff = gDiff || !std::strcmp(argv[i], "--diff");
        if (!std::strcmp(argv[i], "--workers") && i + 1 < argc)
            workers = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--mode") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &onlyWidth, &onlyHeight);
        if (!std::strcmp(argv[i], "--sim"))
            corpus = false;
        if (!std::strcmp(argv[i], "--corpus"))
            sim = false;
        if (!std::strcmp(argv[i], "--screen") && i + 1 < argc)
            onlyScreen = argv[++i];
        if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            writeTo = argv[++i];
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            gRepeat = std::max(1, std::atoi(argv[++i]));
    }
    if (ZotScreenText::FindLanguageFolder().empty()) {
        std::printf("no English language data installed (tesseract-ocr-eng)\n");
        return 1;
    }
    ZotScreenText reader({}, workers);
    double rss = ResidentMb();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ProcessCpu();
    std::string error;
    if (!reader.Load(error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::printf("%d engine(s) of at most %d, %ld processor(s), load average %s\n"
                "loading the engines: wall %.1f ms  cpu %.1f ms  resident memory +%.1f MB\n",
                reader.Workers(), ZotScreenText::kMaxWorkers, sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage().c_str(), Seconds(start) * 1e3, (ProcessCpu() - cpuStart) * 1e3,
                ResidentMb() - rss);
    std::vector<std::pair<int, int>> modes = {{1920, 1080}, {1280, 720}, {800, 600}};
    if (onlyWidth > 0)
        modes = {{onlyWidth, onlyHeight}};
    if (!sim)
        modes.clear();
    for (auto [w, h] : modes) {
        ConsoleFrame f = RenderConsole(w, h, FullScreenText());
        char label[96];
        std::snprintf(label, sizeof label, "%dx%d full screen", w, h);
        Run(reader, f, f.console, {}, label, f.text);
        // A region of about 400 x 100 at the console's top left, on cell
        // bounds (a cut glyph is not a fair question).
        int scale = f.console.width / 640, columns = 400 / (8 * scale), rows = 100 / (13 * scale);
        ZotScreenTextPrep::Rect region{f.console.x, f.console.y, columns * 8 * scale, rows * 13 * scale};
        std::snprintf(label, sizeof label, "%dx%d region %dx%d", w, h, region.width, region.height);
        std::string expected;
        size_t pos = 0;
        for (int r = 0; r < rows && pos <= f.text.size(); ++r) {
            size_t end = f.text.find('\n', pos);
            std::string line = f.text.substr(pos, (end == std::string::npos ? f.text.size() : end) - pos);
            expected += line.substr(0, size_t(columns)) + "\n";
            pos = end == std::string::npos ? f.text.size() + 1 : end + 1;
        }
        Run(reader, f, region, {}, label, expected);
        if (!sweep)
            continue;
        for (int target : {18, 27, 36, 45})
            for (int blur : {1, 2, 3, 4}) {
                std::snprintf(label, sizeof label, "  line %d blur %d", target, blur);
                ZotScreenTextPrep::Options options;
                options.targetLineHeight = target;
                options.blur = blur;
                Run(reader, f, f.console, options, label, f.text);
            }
    }
    if (corpus)
        RunCorpus(reader, onlyWidth, onlyHeight, onlyScreen, writeTo);
    std::printf("resident memory after reading: %.1f MB; load average %s\n", ResidentMb(),
                LoadAverage().c_str());
    return 0;
}
