#include "media/screentext/ZotScreenText.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <numbers>
#include <pthread.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
constexpr const char* kLanguage = "eng";
// Ink in a softened picture, for telling symbols' pictures apart: a one
// pixel wide stroke softened to about 150 stays ink, background beside it
// (above 180) does not.
constexpr uint8_t kKeyLevel = 170;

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

ZotScreenText::ZotScreenText(std::string languageFolder, int workers)
    : mFolder(std::move(languageFolder)),
      mWorkers(workers > 0 ? std::min(workers, kMaxWorkers) : DefaultWorkers()) {}
ZotScreenText::~ZotScreenText() {
    Unload();
}

int ZotScreenText::DefaultWorkers() {
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxWorkers);
}

void ZotScreenText::Unload() {
    for (auto& api : mApis)
        api->End();
    mApis.clear();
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
    if (!mApis.empty())
        return true;
    std::string folder = mFolder.empty() ? FindLanguageFolder() : mFolder;
    if (folder.empty() || !HasLanguage(folder)) {
        error = "The English text recognition data (eng.traineddata) was not found. Install the package "
                "tesseract-ocr-eng, or set TESSDATA_PREFIX to the folder that holds it.";
        return false;
    }
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> apis;
    for (int i = 0; i < mWorkers; ++i) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // Screens hold paths, numbers and codes more than words: the word
        // lists only pull readings towards English words (and cost time).
        std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"}, values = {"0", "0"};
        if (api->Init(folder.c_str(), kLanguage, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                      false) != 0) {
            error =
                "The text recognition engine could not load " + folder + "/" + kLanguage + ".traineddata.";
            for (auto& loaded : apis)
                loaded->End();
            return false;
        }
        // The engine prints its remarks to standard error unless told otherwise.
        api->SetVariable("debug_file", "/dev/null");
        api->SetVariable("preserve_interword_spaces", "1");
        // Curly quotes, long dashes and a few signs are what the engine
        // makes of a console font's straight quotes, tilde, slash, hyphen,
        // dollar and brackets; screens copied as text do without them.
        api->SetVariable("tessedit_char_blacklist",
                         "\u201c\u201d\u2018\u2019\u2014\u2013\u00a7\u00ae\u00a9\u00a2\u00ab\u00bb");
        apis.push_back(std::move(api));
    }
    mApis = std::move(apis);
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

bool ZotScreenText::ReadStrip(tesseract::TessBaseAPI& api, const ZotScreenTextPrep::Image& image,
                              const Strip& strip, Line& line) {
    // Rows [top, bottom), cut to the columns with ink, with white around
    // them.
    int rows = strip.bottom - strip.top, margin = ZotScreenTextPrep::kMargin;
    int left = image.width, right = 0;
    for (int y = strip.top; y < strip.bottom; ++y) {
        const uint8_t* row = image.grey.data() + size_t(y) * size_t(image.width);
        int x = 0;
        while (x < left && row[x] == 255)
            ++x;
        left = std::min(left, x);
        x = image.width;
        while (x > right && row[x - 1] == 255)
            --x;
        right = std::max(right, x);
    }
    if (right <= left) // no ink (strips hold some)
        left = 0, right = image.width;
    left = std::max(0, left - margin);
    right = std::min(image.width, right + margin);
    const int width = right - left, height = rows + 2 * margin;
    std::vector<uint8_t> picture(size_t(width) * size_t(height), 255);
    for (int y = 0; y < rows; ++y)
        std::copy_n(image.grey.data() + size_t(strip.top + y) * size_t(image.width) + size_t(left),
                    size_t(width), picture.data() + size_t(margin + y) * size_t(width));
    api.SetPageSegMode(strip.lines > 1 ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
    api.SetImage(picture.data(), width, height, 1, width);
    api.SetSourceResolution(300);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    if (!text)
        return false;
    line.text = text.get();
    line.top = strip.top;
    line.bottom = strip.bottom;
    line.lines = strip.lines;
    if (std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator()); it && strip.lines == 1) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL))
                continue;
            std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (!symbol || !it->BoundingBox(tesseract::RIL_SYMBOL, &x0, &y0, &x1, &y1))
                continue;
            // The engine sometimes gives a blank as a symbol of its own;
            // blanks are not in the cells.
            if (std::string_view(symbol.get()).find_first_not_of(' ') == std::string_view::npos)
                continue;
            line.symbols.push_back(
                {symbol.get(), left + x0, left + x1, it->IsAtBeginningOf(tesseract::RIL_WORD)});
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    return true;
}

ZotScreenText::Result ZotScreenText::Read(const ZotScreenTextPrep::Image& image) {
    Result result;
    if (image.grey.empty()) { // nothing that looks like text
        result.ok = true;
        return result;
    }
    if (!Load(result.error))
        return result;
    const std::vector<Strip> strips = Strips(image);
    std::vector<Line> lines(strips.size());
    // Each engine takes the next strip not taken yet; the lines land in
    // their strips' places, so the order does not depend on who read what.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](tesseract::TessBaseAPI& api) {
        KeepOneThread();
        for (size_t i = next++; i < strips.size() && !failed; i = next++)
            if (!ReadStrip(api, image, strips[i], lines[i]))
                failed = true;
        api.Clear();
    };
    const size_t helpers = std::min(mApis.size(), std::max<size_t>(strips.size(), 1)) - 1;
    std::vector<std::thread> threads;
    for (size_t i = 1; i <= helpers; ++i) {
        try {
            threads.emplace_back([&work, api = mApis[i].get()] {
                pthread_setname_np(pthread_self(), "zt-screentext"); // top -H, the benchmark's figures
                work(*api);
            });
        } catch (const std::system_error&) {
            break; // no thread to be had: the others read its share
        }
    }
    work(*mApis[0]);
    for (std::thread& thread : threads)
        thread.join();
    if (failed) {
        result.error = "The text recognition engine failed on this picture.";
        return result;
    }
    MakeConsistent(image, lines);
    std::string all;
    for (const Line& line : lines) {
        all += line.text;
        if (!all.empty() && all.back() != '\n')
            all += '\n';
    }
    result.text = Tidy(all);
    result.ok = true;
    return result;
}

void ZotScreenText::MakeConsistent(const ZotScreenTextPrep::Image& image, std::vector<Line>& lines) {
    // Console text sits in a grid of cells, and one character looks the
    // same in every cell: when the same picture of a character was read as
    // different characters, the reading most cells got is taken for all.
    // The grid: the distance between neighbours within words (nearly
    // always one cell), then a least-squares fit of every symbol's centre
    // to its cell.
    std::vector<double> steps;
    size_t symbols = 0;
    for (const Line& line : lines) {
        symbols += line.symbols.size();
        for (size_t i = 1; i < line.symbols.size(); ++i)
            if (!line.symbols[i].wordStart)
                steps.push_back(line.symbols[i].Centre() - line.symbols[i - 1].Centre());
    }
    if (steps.size() < 20)
        return;
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    double pitch = steps[steps.size() / 2];
    if (pitch < 4)
        return;
    size_t even = size_t(std::count_if(steps.begin(), steps.end(),
                                       [&](double d) { return std::abs(d - pitch) <= pitch / 4; }));
    if (even * 5 < steps.size() * 4)
        return; // not a fixed-pitch font
    double sumCos = 0, sumSin = 0;
    for (const Line& line : lines)
        for (const Symbol& symbol : line.symbols) {
            double angle = 2 * std::numbers::pi * symbol.Centre() / pitch;
            sumCos += std::cos(angle);
            sumSin += std::sin(angle);
        }
    if (std::hypot(sumCos, sumSin) < 0.7 * double(symbols))
        return; // the symbols do not sit on one grid
    double origin = std::atan2(sumSin, sumCos) * pitch / (2 * std::numbers::pi);
    {
        double n = 0, sk = 0, sc = 0, skk = 0, skc = 0;
        for (const Line& line : lines)
            for (const Symbol& symbol : line.symbols) {
                double k = std::round((symbol.Centre() - origin) / pitch), c = symbol.Centre();
                n += 1, sk += k, sc += c, skk += k * k, skc += k * c;
            }
        double det = n * skk - sk * sk;
        if (det > 0) {
            pitch = (n * skc - sk * sc) / det;
            origin = (sc - pitch * sk) / n;
        }
    }
    if (pitch < 4)
        return;
    const int cell = int(std::lround(pitch));

    // Each cell's picture: its ink cropped to the ink, with its height
    // above the line's base (the lowest ink row most cells share). The
    // engine may read one cell as two symbols ("]" as "I]"): they make one
    // group, which votes for nothing but takes its picture's reading.
    struct Cell {
        std::string key;        // empty: not used
        size_t at = 0, end = 0; // the bytes of the line's text read there
        std::string text;
        long k = 0;                           // the cell's place in the grid
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1; // the ink
        double centre = 0;                    // of the symbols read there
    };
    std::vector<std::vector<Cell>> cells(lines.size());
    std::vector<int> bases(lines.size(), -1); // each line's base row (-1: none)
    std::vector<bool> doubtful(lines.size()); // two symbols in a cell whose neighbour went unread
    std::unordered_map<std::string, std::map<std::string, int>> votes;
    // The picture of cell `k` of `line`: its ink box and key.
    auto picture = [&](const Line& line, long k, int base, Cell& c) {
        const int x0 = std::max(0, int(std::lround(origin + double(k) * pitch - pitch / 2)));
        const int x1 = std::min(image.width, x0 + cell);
        c.x0 = x1, c.x1 = x0 - 1, c.y0 = line.bottom, c.y1 = line.top - 1;
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.grey[size_t(y) * size_t(image.width) + size_t(x)] < kKeyLevel)
                    c.x0 = std::min(c.x0, x), c.x1 = std::max(c.x1, x), c.y0 = std::min(c.y0, y),
                    c.y1 = std::max(c.y1, y);
        c.key.clear();
        if (c.x1 < c.x0 || base < 0)
            return;
        c.key = std::to_string(c.x1 - c.x0) + "," + std::to_string(c.y1 - c.y0) + "," +
                std::to_string(c.y1 - base) + ":";
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                c.key += image.grey[size_t(y) * size_t(image.width) + size_t(x)] < kKeyLevel ? '1' : '0';
    };
    for (size_t l = 0; l < lines.size(); ++l) {
        Line& line = lines[l];
        std::vector<Cell>& mine = cells[l];
        // Where each symbol stands in the text; a line whose text does not
        // follow its symbols is left as read.
        size_t pos = 0;
        long last = 0;
        std::vector<size_t> parts; // symbols per cell
        for (const Symbol& symbol : line.symbols) {
            while (pos < line.text.size() && (line.text[pos] == ' ' || line.text[pos] == '\n'))
                ++pos;
            if (line.text.compare(pos, symbol.text.size(), symbol.text) != 0) {
                mine.clear();
                break;
            }
            long k = std::lround((symbol.Centre() - origin) / pitch);
            if (!mine.empty() && k == last && mine.back().end == pos) {
                mine.back().text += symbol.text;
                mine.back().centre = (mine.back().centre + symbol.Centre()) / 2;
                ++parts.back();
            } else {
                Cell c;
                c.k = k;
                c.at = pos;
                c.text = symbol.text;
                c.centre = symbol.Centre();
                int x0 = std::max(0, int(std::lround(origin + double(k) * pitch - pitch / 2)));
                c.x0 = std::min(image.width, x0 + cell); // empty ink box
                c.x1 = x0 - 1;
                mine.push_back(c);
                parts.push_back(1);
            }
            mine.back().end = pos + symbol.text.size();
            pos = mine.back().end;
            last = k;
        }
        std::map<int, int> rows;
        for (Cell& c : mine) {
            picture(line, c.k, -1, c);
            if (c.x1 >= c.x0)
                ++rows[c.y1];
        }
        if (rows.empty())
            continue;
        const int base = std::max_element(rows.begin(), rows.end(), [](auto& a, auto& b) {
                             return a.second < b.second;
                         })->first;
        bases[l] = base;
        for (size_t i = 0; i < mine.size(); ++i) {
            Cell& c = mine[i];
            picture(line, c.k, base, c);
            if (c.key.empty())
                continue;
            if (parts[i] == 1) {
                ++votes[c.key][c.text];
                continue;
            }
            // Two symbols in one cell while a neighbouring cell with ink got
            // none: one of them belongs there, and the line is left as read.
            for (long k : {c.k - 1, c.k + 1}) {
                bool read = std::any_of(mine.begin(), mine.end(), [&](const Cell& o) { return o.k == k; });
                int x0 = std::max(0, int(std::lround(origin + double(k) * pitch - pitch / 2)));
                int x1 = std::min(image.width, x0 + cell);
                bool ink = false;
                for (int y = line.top; y < line.bottom && !ink; ++y)
                    for (int x = x0; x < x1 && !ink; ++x)
                        ink = image.grey[size_t(y) * size_t(image.width) + size_t(x)] < kKeyLevel;
                if (!read && ink)
                    c.key.clear(), doubtful[l] = true;
            }
        }
    }
    // One character has one picture, when the font draws it so: a pixel
    // font gives every cell of a character the same picture, an outline
    // font drawn at fractional positions does not (its pictures of a
    // character differ with where the cell falls on the pixels, and one
    // picture may then stand for a few characters). The vote is held only
    // when most cells read as one character share its most common picture.
    std::map<std::string, std::map<std::string, int>> pictures; // reading -> picture -> cells
    for (const auto& [key, counts] : votes)
        for (const auto& [text, n] : counts)
            pictures[text][key] += n;
    int repeated = 0, all = 0;
    for (const auto& [text, keys] : pictures) {
        int most = 0, sum = 0;
        for (const auto& [key, n] : keys)
            most = std::max(most, n), sum += n;
        if (sum >= 2)
            repeated += most, all += sum;
    }
    const bool vote = all > 0 && repeated * 10 >= all * 7;
    // Each picture takes the reading most of its cells got, unless a
    // picture seen more often took that reading first; then its next most
    // common one. A picture left without one keeps what each cell was read
    // as.
    std::unordered_map<std::string, std::string> reading; // picture -> character
    if (vote) {
        std::vector<std::pair<int, const std::string*>> order;
        for (const auto& [key, counts] : votes) {
            int most = 0;
            for (const auto& [text, n] : counts)
                most = std::max(most, n);
            order.emplace_back(most, &key);
        }
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : *a.second < *b.second;
        });
        std::set<std::string> taken;
        for (const auto& [most, key] : order) {
            std::vector<std::pair<int, std::string>> choices;
            for (const auto& [text, n] : votes[*key])
                choices.emplace_back(n, text);
            std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            for (const auto& [n, text] : choices)
                if (taken.insert(text).second) {
                    reading[*key] = text;
                    break;
                }
        }
    }
    // Each line written again from its cells, with the vote's readings:
    // the blanks between two cells are the widest run of columns without
    // ink between them, in cells (the engine guesses word gaps from the
    // ink around each symbol, and a console's punctuation leaves gaps of
    // its own: "192.168 .10", "fe80: :5a47").
    for (size_t l = 0; l < lines.size(); ++l) {
        if (cells[l].empty())
            continue;
        const Line& line = lines[l];
        // A cell with ink the engine passed over (a lone "[" before blanks),
        // whose picture is one the vote knows, is that character.
        if (vote && bases[l] >= 0 && !doubtful[l]) {
            std::set<long> read;
            for (const Cell& c : cells[l])
                read.insert(c.k);
            const long first = *read.begin() - 8, last = *read.rbegin() + 8;
            for (long k = first; k <= last; ++k) {
                Cell c;
                if (read.count(k) || origin + double(k) * pitch - pitch / 2 < 0 ||
                    origin + double(k) * pitch + pitch / 2 > image.width)
                    continue;
                picture(line, k, bases[l], c);
                auto found = c.key.empty() ? reading.end() : reading.find(c.key);
                if (found == reading.end())
                    continue;
                c.k = k;
                c.text = found->second;
                c.centre = origin + double(k) * pitch;
                cells[l].push_back(c);
            }
            std::stable_sort(cells[l].begin(), cells[l].end(),
                             [](const Cell& a, const Cell& b) { return a.k < b.k; });
        }
        std::string text;
        for (size_t i = 0; i < cells[l].size(); ++i) {
            const Cell& c = cells[l][i];
            if (i > 0) {
                int from = std::clamp(int(std::lround(cells[l][i - 1].centre)), 0, image.width);
                int to = std::clamp(int(std::lround(c.centre)), 0, image.width);
                int run = 0, widest = 0;
                for (int x = from; x < to; ++x) {
                    bool ink = false;
                    for (int y = line.top; y < line.bottom && !ink; ++y)
                        ink = image.grey[size_t(y) * size_t(image.width) + size_t(x)] < kKeyLevel;
                    run = ink ? 0 : run + 1;
                    widest = std::max(widest, run);
                }
                text.append(size_t(std::max(0L, std::lround(widest / pitch - 0.3))), ' ');
            }
            auto found = c.key.empty() ? reading.end() : reading.find(c.key);
            text += found != reading.end() ? found->second : c.text;
        }
        lines[l].text = text + "\n";
    }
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
