#pragma once
#include "ui/ZocToolbarItem.h"

#include <string>
#include <utility>

// The drag handle: a grey rounded bar across the strip.
class ZocToolbarDragger : public ZocToolbarItem {
public:
    ZocToolbarDragger(float factor, std::string tooltip)
        : ZocToolbarItem(factor), mTooltip(std::move(tooltip)) {}
    bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) override;
    bool IsHovered() const { return mHovered; }
    // Whether window position (x, y) is on the handle as last drawn.
    bool Contains(float x, float y) const { return x >= mMin.x && x < mMax.x && y >= mMin.y && y < mMax.y; }

private:
    std::string mTooltip;
    bool mHovered = false;
    ImVec2 mMin{0, 0}, mMax{0, 0};
};
