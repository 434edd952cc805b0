/*
 * Hides the icon button whenever the referenced setting reads false, checked each frame.
 */
#include "ui/ZocToolbarConfigurableImageButton.h"

bool ZocToolbarConfigurableImageButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    if (!mSetting)
        return false;
    return ZocToolbarImageButton::Show(toolbar, highlightColor);
}
