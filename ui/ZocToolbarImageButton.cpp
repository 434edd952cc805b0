/*
 * Draws an icon button bound to an action. A hidden action draws nothing and returns false. A
 * checked button shows its checked icon or the highlight colour, and a click on an enabled button
 * calls the action.
 */
#include "ui/ZocToolbarImageButton.h"

#include "ui/ZocAction.h"
#include "ui/ZocToolbar.h"

ZocToolbarImageButton::ZocToolbarImageButton(const std::string& name, std::shared_ptr<ZocAction> action,
                                             const std::string& checkedName)
    : ZocToolbarImage(1.0f, name, "", checkedName), ZocToolbarButtonBase(std::move(action)) {}

bool ZocToolbarImageButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    if (!mAction || !mAction->IsShown())
        return false;
    const bool checked = IsChecked();
    // Only buttons without a checked icon get the highlight colour.
    const bool highlight = checked && !mHasCheckedImage;
    const bool enabled = mAction->IsEnabled();
    if (highlight)
        ImGui::PushStyleColor(ImGuiCol_Button, highlightColor);
    ImGui::BeginDisabled(!enabled);
    // Using the object's address as the ID keeps apart buttons that show the same texture.
    ImGui::PushID(this);
    // The frame's padding on all four sides is the vertical one: a square
    // of the outer item size.
    const int padding = int(ImGui::GetStyle().FramePadding.y);
    const bool clicked =
        ImGui::ImageButton(ImTextureID(GetTexture(checked)), toolbar.GetItemInnerSize(mFactor), ImVec2(0, 0),
                           ImVec2(1, 1), padding, ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
    ImGui::PopID();
    MarkButton(mName, enabled, checked);
    if (enabled && clicked)
        mAction->OnClicked();
    // Tooltip text is read from the action at hover time, and disabled buttons show none.
    if (enabled && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", mAction->GetTooltip().c_str());
    ImGui::EndDisabled();
    if (highlight)
        ImGui::PopStyleColor();
    return true;
}
