/*
 * Declares a toolbar item that shows an action as a button with a text label, one full item long.
 */
#pragma once
#include "ui/ZocToolbarButtonBase.h"
#include "ui/ZocToolbarItem.h"

#include <string>

// A button labelled with text.
class ZocToolbarTextButton : public ZocToolbarItem, public ZocToolbarButtonBase {
public:
    ZocToolbarTextButton(std::string label, std::shared_ptr<ZocAction> action)
        : ZocToolbarItem(1.0f), ZocToolbarButtonBase(std::move(action)), mLabel(std::move(label)) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;

protected:
    std::string mLabel;
};
