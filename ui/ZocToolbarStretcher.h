#pragma once
#include "ui/ZocToolbarItem.h"

// Fills the docked strip up to a reserve at its far end, where the last
// item goes; floating, an ordinary cell.
class ZocToolbarStretcher : public ZocToolbarItem {
public:
    ZocToolbarStretcher() : ZocToolbarItem(1.0f) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
    // The cell's length along the strip: what is left of the work area's
    // length after `cursor`, less `reserve` (never negative).
    static float StretchedLength(float workLength, float cursor, float reserve);
};
