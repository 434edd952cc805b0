// Building the character-to-key map of a keyboard layout from its XKB keymap
// (once per layout change): the first build, which also reads the compose
// data, then each layout's build time (median of five) and the characters it
// types; and turning a 1000-character paste into keyboard reports with a
// built map (median of 200), the work a paste does before anything is sent.
#include "input/ZocHidKeyMap.h"
#include "input/ZocTextPaste.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main() {
    const char* const layouts[] = {"us",         "de(nodeadkeys)",
                                   "de",         "ch(fr)",
                                   "us(dvorak)", "fr(azerty)",
                                   "fr",         "be",
                                   "se",         "cz(qwerty)",
                                   "tr",         "gb",
                                   "us(intl)",   "it",
                                   "es",         "pt",
                                   "nl",         "no",
                                   "dk",         "fi",
                                   "pl",         "hu",
                                   "br",         "ru",
                                   "de(neo)"};
    auto start = Clock::now();
    if (!ZocHidKeyMap::Create("us")) {
        std::printf("no keymap for us: keyboard data missing\n");
        return 1;
    }
    std::printf("first build (us, compose data read): %.1f ms\n", Ms(Clock::now() - start));
    double worst = 0;
    for (const char* layout : layouts) {
        std::vector<double> times;
        size_t characters = 0;
        for (int i = 0; i < 5; ++i) {
            start = Clock::now();
            const auto map = ZocHidKeyMap::Create(layout);
            times.push_back(Ms(Clock::now() - start));
            characters = map ? map->GetCharacters().size() : 0;
        }
        const double median = Median(times);
        worst = std::max(worst, median);
        std::printf("%-16s %6.2f ms  %4zu characters\n", layout, median, characters);
    }
    std::printf("slowest layout: %.2f ms (target < 50 ms)\n", worst);

    std::mt19937 rng(1);
    static const char chars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-_=+[]{};:'\",.<>/?| ";
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += chars[rng() % (sizeof chars - 1)];
    for (const char* layout : {"us", "de", "fr"}) {
        const auto map = ZocHidKeyMap::Create(layout);
        std::vector<double> times;
        size_t reports = 0;
        for (int i = 0; i < 200; ++i) {
            start = Clock::now();
            reports = ZocTextPaste::BuildReports(*map, text.data(), text.size()).size();
            times.push_back(Ms(Clock::now() - start) * 1000.0);
        }
        std::printf("1000-character paste on %s: %zu reports built in %.0f us\n", layout, reports,
                    Median(times));
    }
    return 0;
}
