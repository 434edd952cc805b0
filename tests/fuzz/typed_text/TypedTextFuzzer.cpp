// Macro text (from the settings file) and clipboard text as arbitrary bytes:
// the macro escape parser, the layout tables and the report grouping must
// never read past the text, and every report list must end released.
#include "input/ZocHidKeyMap.h"
#include "input/ZocMacroUtils.h"
#include "input/ZocTextPaste.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
bool AllZero(const ZoMsg::Body::Keyboard& r) {
    static const ZoMsg::Body::Keyboard zero{};
    return std::memcmp(&r, &zero, sizeof zero) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the layout and the Enter switch; the rest is the text.
    static const char* const kLayouts[] = {"us",     "gb",       "de", "fr(azerty)", "de(nodeadkeys)",
                                           "ch(fr)", "us(intl)", "ru"};
    const auto map = ZocHidKeyMap::Get(kLayouts[data[0] % 8]);
    if (!map)
        std::abort();
    const bool enter = (data[0] & 0x80) != 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    const auto macro = ZocMacroUtils::BuildReports((data[0] & 0x40) ? map.get() : nullptr,
                                                   std::string_view(text, length), enter);
    if (macro.size() % 2 != 0 || (!macro.empty() && !AllZero(macro.back())))
        std::abort();

    const size_t cut = ZocTextPaste::CutLength(text, length, 1000);
    if (cut > length || cut > 1000)
        std::abort();
    const auto typed = ZocTextPaste::BuildReports(*map, text, cut);
    if (typed.empty() || !AllZero(typed.front()) || !AllZero(typed.back()))
        std::abort();
    return 0;
}
