/*
 * Builds a macro action's tooltip from its slot's text in the settings, shortened by
 * ShortenMacroText.
 */
#include "app/ZocAction_KeyboardMacro.h"

#include "app/ZocSettings.h"

std::string ZocAction_KeyboardMacro::ShortenMacroText(const std::string& text) {
    // Counted in characters, cut between them: a UTF-8 continuation byte
    // (10xxxxxx) never starts one.
    auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    size_t characters = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if (!starts(text[i]))
            continue;
        // Remembers the byte offset where the 28th character starts. A text of 30 or more
        // characters keeps 27 characters plus "...", so 40 characters become 27 and three dots.
        if (characters == 27)
            cut = i;
        ++characters;
    }
    if (characters < 30)
        return text;
    return text.substr(0, cut) + "...";
}

std::string ZocAction_KeyboardMacro::GetTooltip() const {
    const auto& macros = ZocSettings::Instance().macro.macro;
    if (mIndex < 0 || mIndex >= int(macros.size()))
        return "";
    return ShortenMacroText(macros[size_t(mIndex)]);
}
