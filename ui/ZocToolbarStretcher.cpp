/*
 * Sizes a blank cell so that, on a docked strip, it fills the space up to a reserve kept for the
 * last item; other dock states keep the ordinary factor-sized cell.
 */
#include "ui/ZocToolbarStretcher.h"

#include "ui/ZocToolbar.h"

#include <algorithm>

float ZocToolbarStretcher::StretchedLength(float workLength, float cursor, float reserve) {
    // Example: work length 1280, cursor 400 and reserve 62 give 818; a cursor already past the
    // reserve gives 0.
    return std::max(0.0f, workLength - cursor - reserve);
}

bool ZocToolbarStretcher::Show(ZocToolbar& toolbar, const ImVec4&) {
    ImVec2 cell = toolbar.GetItemOuterSize(mFactor);
    const float reserve = toolbar.ItemOuterSize() + 14.0f;
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    const ImVec2 cursor = ImGui::GetCursorPos();
    switch (toolbar.GetDockState()) {
    case ZocToolbar::Top:
    case ZocToolbar::Bottom:
        cell.x = StretchedLength(work.x, cursor.x, reserve);
        break;
    case ZocToolbar::Left:
    case ZocToolbar::Right:
        cell.y = StretchedLength(work.y, cursor.y, reserve);
        break;
    default:
        break;
    }
    ImGui::Dummy(cell);
    return true;
}
