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

    // Whether the pointer was over the menu or one of its open submenus in
    // the last drawn frame (false while the menu is closed).
    static bool IsPointerOver();

private:
    static inline ImVec2 mSize{0, 0};
    static inline bool mPointerOver = false;
    static inline int mPointerFrame = -1; // the GUI frame that set mPointerOver
};
