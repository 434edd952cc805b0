#include "app/ZocAction_KeyboardMacro.h"

#include "app/ZocSettings.h"

std::string ZocAction_KeyboardMacro::ShortenMacroText(const std::string& text) {
    if (text.size() < 30)
        return text;
    return text.substr(0, 27) + "...";
}

std::string ZocAction_KeyboardMacro::GetTooltip() const {
    const auto& macros = ZocSettings::Instance().macro.macro;
    if (mIndex < 0 || mIndex >= int(macros.size()))
        return "";
    return ShortenMacroText(macros[size_t(mIndex)]);
}
