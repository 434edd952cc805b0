#include "media/screentext/ZotScreenText.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {
constexpr const char* kLanguage = "eng";

bool HasLanguage(const std::string& folder) {
    struct stat st {};
    std::string path = folder + "/" + kLanguage + ".traineddata";
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The engine parallelises its networks with OpenMP when it was built so,
// asking for a fixed number of threads per region. Those threads wait by
// spinning: on a machine with few cores they burn many times the CPU time
// of the work itself and slow down everything else, the video included.
// The OpenMP runtime reads its environment before main, so the limit is set
// through its interface instead, on the calling thread (each thread has its
// own setting): with at most 0 active levels no region gets more than one
// thread, whatever it asks for. Nothing happens when no OpenMP runtime is
// loaded.
void KeepOneThread() {
    using SetLevels = void (*)(int);
    static const auto setLevels =
        reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}
} // namespace

ZotScreenText::ZotScreenText(std::string languageFolder) : mFolder(std::move(languageFolder)) {}
ZotScreenText::~ZotScreenText() {
    if (mApi)
        mApi->End();
}

std::string ZotScreenText::FindLanguageFolder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        std::string p(prefix);
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        if (HasLanguage(p))
            return p;
        if (HasLanguage(p + "/tessdata"))
            return p + "/tessdata";
    }
    for (const char* folder :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
          "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (HasLanguage(folder))
            return folder;
    return {};
}

bool ZotScreenText::Load(std::string& error) {
    if (mApi)
        return true;
    std::string folder = mFolder.empty() ? FindLanguageFolder() : mFolder;
    if (folder.empty() || !HasLanguage(folder)) {
        error = "The English text recognition data (eng.traineddata) was not found. Install the package "
                "tesseract-ocr-eng, or set TESSDATA_PREFIX to the folder that holds it.";
        return false;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Screens hold paths, numbers and codes more than words: the word lists
    // only pull readings towards English words (and cost time).
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"}, values = {"0", "0"};
    if (api->Init(folder.c_str(), kLanguage, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
        0) {
        error = "The text recognition engine could not load " + folder + "/" + kLanguage + ".traineddata.";
        return false;
    }
    // The engine prints its remarks to standard error unless told otherwise.
    api->SetVariable("debug_file", "/dev/null");
    api->SetVariable("preserve_interword_spaces", "1");
    // Curly quotes are what the engine makes of a console font's straight
    // quotes, tilde and slash; screens copied as text do without them.
    api->SetVariable("tessedit_char_blacklist", "\u201c\u201d\u2018\u2019");
    mApi = std::move(api);
    return true;
}

ZotScreenText::Result ZotScreenText::Read(const uint8_t* pixels, int width, int height, int pitch,
                                          ZotScreenTextPrep::Rect region) {
    ZotScreenTextPrep::Image image;
    Result result;
    if (!ZotScreenTextPrep::Prepare(pixels, width, height, pitch, region, image, result.error))
        return result;
    return Read(image);
}

ZotScreenText::Result ZotScreenText::Read(const ZotScreenTextPrep::Image& image) {
    Result result;
    if (image.grey.empty()) { // nothing that looks like text
        result.ok = true;
        return result;
    }
    if (!Load(result.error))
        return result;
    KeepOneThread();
    std::string all;
    bool ok = true;
    for (const Strip& strip : Strips(image)) {
        // Rows [top, bottom) with white rows around them.
        int rows = strip.bottom - strip.top, margin = ZotScreenTextPrep::kMargin;
        std::vector<uint8_t> picture(size_t(image.width) * size_t(rows + 2 * margin), 255);
        std::copy_n(image.grey.data() + size_t(strip.top) * size_t(image.width),
                    size_t(rows) * size_t(image.width),
                    picture.data() + size_t(margin) * size_t(image.width));
        mApi->SetPageSegMode(strip.lines > 1 ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
        mApi->SetImage(picture.data(), image.width, rows + 2 * margin, 1, image.width);
        mApi->SetSourceResolution(300);
        char* text = mApi->GetUTF8Text();
        if (!text) {
            ok = false;
            break;
        }
        all += text;
        if (!all.empty() && all.back() != '\n')
            all += '\n';
        delete[] text;
    }
    mApi->Clear();
    if (!ok) {
        result.error = "The text recognition engine failed on this picture.";
        return result;
    }
    result.text = Tidy(all);
    result.ok = true;
    return result;
}

std::vector<ZotScreenText::Strip> ZotScreenText::Strips(const ZotScreenTextPrep::Image& image) {
    // Runs of rows with ink; a short run close to a neighbour (the dots of
    // a line of i and j, a row of accents) belongs to that neighbour.
    std::vector<std::pair<int, int>> runs =
        ZotScreenTextPrep::InkRuns(image.grey, image.width, image.height, 255, 1);
    if (runs.empty())
        return {};
    const int line =
        std::max(1, ZotScreenTextPrep::EstimateLineHeight(image.grey, image.width, image.height, 255));
    bool merged = true;
    while (merged && runs.size() > 1) {
        merged = false;
        for (size_t i = 0; i < runs.size() && !merged; ++i) {
            if (runs[i].second - runs[i].first >= (line + 1) / 2)
                continue;
            int above = i > 0 ? runs[i].first - runs[i - 1].second : image.height;
            int below = i + 1 < runs.size() ? runs[i + 1].first - runs[i].second : image.height;
            if (std::min(above, below) * 4 > line)
                continue;
            size_t into = above <= below ? i - 1 : i + 1;
            runs[into] = {std::min(runs[into].first, runs[i].first),
                          std::max(runs[into].second, runs[i].second)};
            runs.erase(runs.begin() + long(i));
            merged = true;
        }
    }
    // Lines that touch (by a descender, a cursor) are cut where the next
    // line's core begins: the sparse rows between two cores are the upper
    // line's descenders.
    std::vector<std::pair<int, int>> cores =
        ZotScreenTextPrep::LineCores(image.grey, image.width, image.height, 255);
    std::vector<Strip> strips;
    auto add = [&](int top, int bottom) {
        strips.push_back({top, bottom, (bottom - top) * 2 > line * 3 ? 2 : 1});
    };
    for (auto [top, bottom] : runs) {
        int start = top;
        bool core = false; // the strip from `start` holds a core
        for (auto [coreTop, coreBottom] : cores) {
            if (coreTop < start || coreBottom > bottom || (coreBottom - coreTop) * 2 < line)
                continue;
            if (core) {
                add(start, coreTop);
                start = coreTop;
            }
            core = true;
        }
        add(start, bottom);
    }
    return strips;
}

std::string ZotScreenText::Tidy(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\r' || line.back() == '\t' || line.back() == '\f'))
            line.pop_back();
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        start = end + 1;
    }
    return out;
}
