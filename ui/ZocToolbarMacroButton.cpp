/*
 * Hidden, taking no layout place, unless the settings want macros on the toolbar.
 */
#include "ui/ZocToolbarMacroButton.h"

#include "app/ZocSettings.h"

bool ZocToolbarMacroButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    if (!ZocSettings::Instance().macro.showOnToolbar)
        return false;
    return ZocToolbarTextButton::Show(toolbar, highlightColor);
}
