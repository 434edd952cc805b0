#include "ui/ZocToolbarDragger.h"

#include "app/ZocGlobals.h"
#include "ui/ZocToolbar.h"
#include "ui/ZocUiTestMap.h"

bool ZocToolbarDragger::Show(ZocToolbar& toolbar, const ImVec4&) {
    // A plain cell, not a widget: pressing it grabs the window itself, which
    // the GUI then moves with the pointer.
    const ImVec2 cell = toolbar.GetItemOuterSize(mFactor);
    ImGui::Dummy(cell);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    mMin = ImVec2(min.x - origin.x, min.y - origin.y);
    mMax = ImVec2(mMin.x + cell.x, mMin.y + cell.y);
    const ImVec2 centre(min.x + cell.x * 0.5f, min.y + cell.y * 0.5f);
    // 6 pixels thick, the cell's length less 8 long, across the strip.
    const bool horizontal = toolbar.IsHorizontal();
    const float half = 3.0f, halfLength = ((horizontal ? cell.y : cell.x) - 8.0f) * 0.5f;
    const ImVec2 extent = horizontal ? ImVec2(half, halfLength) : ImVec2(halfLength, half);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(centre.x - extent.x, centre.y - extent.y),
                                              ImVec2(centre.x + extent.x, centre.y + extent.y), 0xFF808080,
                                              5.0f, ImDrawFlags_RoundCornersAll);
    mHovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ZocUiTestMap::Mark("toolbar/dragger");
    if (mHovered && !ZocGlobals::hidCaptureActive && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
        ImGui::SetTooltip("%s", mTooltip.c_str());
    return true;
}
