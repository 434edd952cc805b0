#pragma once
#include <imgui.h>

#include <memory>

class ZocAction;

// The side menu ("##SideMenu"): a floating window of menu items, each bound
// to an action. Shown while ZocGlobals::menuShown is set; choosing an item
// closes it and marks the action pending.
class ZocMenu {
public:
    // Draws the menu at anchor + offset, kept inside the viewport.
    static void ShowMenu(ImVec2 anchor, ImVec2 offset);
    // One item: skipped when the action is not shown; its check mark and
    // enabled state come from the action, hovering shows its tooltip.
    static void ShowMenuItem(const char* label, const std::shared_ptr<ZocAction>& action);
    // The menu's position: anchor + offset, moved left/up when the window
    // (of the previous frame's size) would pass the viewport's edge.
    static ImVec2 Place(ImVec2 anchor, ImVec2 offset, ImVec2 menuSize, ImVec2 viewportPos,
                        ImVec2 viewportSize);

    // Whether window position (x, y) is on the menu or one of its open
    // submenus as the last built frame drew them (false while closed).
    static bool IsOver(float x, float y);

private:
    static inline ImVec2 mSize{0, 0};
    static inline int mDrawnFrame = -1; // the GUI frame that last drew the menu
};
