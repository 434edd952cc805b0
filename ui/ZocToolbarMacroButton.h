#pragma once
#include "ui/ZocToolbarTextButton.h"

// "M1" ... "M5": a macro, shown while macros are wanted on the toolbar.
class ZocToolbarMacroButton : public ZocToolbarTextButton {
public:
    ZocToolbarMacroButton(int index, std::shared_ptr<ZocAction> action)
        : ZocToolbarTextButton("M" + std::to_string(index + 1), std::move(action)) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
};
