/*
 * Draws an action as a text button: nothing is drawn and no layout place is taken without a shown
 * action; the button is highlighted while checked and greyed while disabled, and clicks and
 * tooltips act only when it is enabled.
 */
#include "ui/ZocToolbarTextButton.h"

#include "app/ZocGlobals.h"
#include "ui/ZocAction.h"
#include "ui/ZocToolbar.h"

bool ZocToolbarTextButton::Show(ZocToolbar& toolbar, const ImVec4& highlightColor) {
    if (!mAction || !mAction->IsShown())
        return false;
    const bool checked = IsChecked();
    const bool enabled = mAction->IsEnabled();
    if (checked)
        ImGui::PushStyleColor(ImGuiCol_Button, highlightColor);
    ImGui::BeginDisabled(!enabled);
    // The object's address keeps the id unique even when two buttons share a label.
    ImGui::PushID(this);
    const bool clicked = ImGui::Button(mLabel.c_str(), toolbar.GetItemOuterSize(mFactor));
    ImGui::PopID();
    MarkButton(mLabel, enabled, checked);
    if (enabled && clicked)
        mAction->OnClicked();
    if (enabled && !ZocGlobals::hidCaptureActive && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", mAction->GetTooltip().c_str());
    ImGui::EndDisabled();
    if (checked)
        ImGui::PopStyleColor();
    return true;
}
