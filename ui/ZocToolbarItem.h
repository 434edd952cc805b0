#pragma once
#include <imgui.h>

class ZocToolbar;

// A toolbar item: a gap, the drag handle, an icon button or a text button.
// Each occupies `factor` times a full item along the strip. Show draws the
// item at the GUI cursor and answers whether it took a place in the layout.
// Main thread only.
class ZocToolbarItem {
public:
    explicit ZocToolbarItem(float factor) : mFactor(factor) {}
    virtual ~ZocToolbarItem() = default;
    virtual bool Show(ZocToolbar& toolbar, const ImVec4& highlightColor) = 0;
    float Factor() const { return mFactor; }

protected:
    float mFactor;
};
