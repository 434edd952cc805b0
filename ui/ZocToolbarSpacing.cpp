/*
 * Reserves an empty cell of factor times the outer item size.
 */
#include "ui/ZocToolbarSpacing.h"

#include "ui/ZocToolbar.h"

bool ZocToolbarSpacing::Show(ZocToolbar& toolbar, const ImVec4&) {
    ImGui::Dummy(toolbar.GetItemOuterSize(mFactor));
    return true;
}
