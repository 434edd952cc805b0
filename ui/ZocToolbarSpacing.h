#pragma once
#include "ui/ZocToolbarItem.h"

// An empty gap of factor x the outer item size.
class ZocToolbarSpacing : public ZocToolbarItem {
public:
    explicit ZocToolbarSpacing(float factor) : ZocToolbarItem(factor) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
};
