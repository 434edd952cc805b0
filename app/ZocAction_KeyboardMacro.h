#pragma once
#include "ui/ZocAction.h"

#include <string>

// One macro slot: its tooltip is the macro's text, shortened past 29
// characters to 27 and "...".
class ZocAction_KeyboardMacro : public ZocAction {
public:
    explicit ZocAction_KeyboardMacro(int index) : mIndex(index) {}
    std::string GetTooltip() const override;
    static std::string ShortenMacroText(const std::string& text);
    int Index() const { return mIndex; }

private:
    int mIndex;
};
