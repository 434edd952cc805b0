/*
 * Draws the side menu as one auto-sized window and records where it and its open submenus were
 * drawn. Each item is bound to a shared ZocAction that decides whether it is shown, enabled and
 * checked; a chosen item clears ZocGlobals::menuShown and then calls the action's OnClicked.
 * ShowMenu places the window by the size it had in the previous frame, clears and refills the
 * rectangle list, and stamps the frame number. IsOver therefore answers hit tests only for the
 * frame just built. Items and submenus are also marked in the UI test map under "menu/" names.
 */
#include "ui/ZocMenu.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "input/ZocHotkeys.h"
#include "ui/ZocAction.h"
#include "ui/ZocUiTestMap.h"

#include <algorithm>
#include <string>
#include <vector>

// On an axis where the menu would pass the viewport's far edge, it moves to the other side of the
// anchor, but never before the viewport's origin. For example, anchor x 900, offset 0, width 200
// and a viewport from 0 to 1000 give 1100, which passes 1000, so x becomes max(0, 700) = 700. A
// zero size, before the menu was first drawn, never moves it.
ImVec2 ZocMenu::Place(ImVec2 anchor, ImVec2 offset, ImVec2 menuSize, ImVec2 viewportPos,
                      ImVec2 viewportSize) {
    ImVec2 position(anchor.x + offset.x, anchor.y + offset.y);
    if (position.x + menuSize.x > viewportPos.x + viewportSize.x)
        position.x = std::max(viewportPos.x, anchor.x - menuSize.x);
    if (position.y + menuSize.y > viewportPos.y + viewportSize.y)
        position.y = std::max(viewportPos.y, anchor.y - menuSize.y);
    return position;
}

void ZocMenu::ShowMenuItem(const char* label, const std::shared_ptr<ZocAction>& action) {
    // A null action or a hidden one takes no row.
    if (!action || !action->IsShown())
        return;
    const bool enabled = action->IsEnabled();
    const bool checked = action->IsChecked();
    const bool chosen = ImGui::MenuItem(label, nullptr, checked, enabled);
    if (ZocUiTestMap::IsEnabled()) {
        ZocUiTestMap::Mark(std::string("menu/") + label, enabled);
        // Checked items get a second mark so that tests can read the check state.
        if (checked)
            ZocUiTestMap::Mark(std::string("checked/menu/") + label, enabled);
    }
    // menuShown is cleared before OnClicked, so an action that sets it again leaves the menu open.
    if (chosen) {
        ZocGlobals::menuShown = false;
        action->OnClicked();
    }
    // Disabled items show no tooltip.
    if (enabled && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", action->GetTooltip().c_str());
}

namespace {
// True when any of the actions exists and is shown; it keeps a submenu that would be empty out of
// the menu.
bool AnyShown(std::initializer_list<const std::shared_ptr<ZocAction>*> actions) {
    for (const auto* action : actions)
        if (*action && (*action)->IsShown())
            return true;
    return false;
}

// Where the menu and its open submenus were drawn this frame (window
// coordinates: min x, min y, max x, max y).
std::vector<ImVec4> s_drawnRects;

// Stores the current window's rectangle relative to the main viewport's position, which is the
// coordinate space IsOver is given.
void AddCurrentWindowRect() {
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    s_drawnRects.emplace_back(pos.x - origin.x, pos.y - origin.y, pos.x - origin.x + size.x,
                              pos.y - origin.y + size.y);
}

// The submenu is marked even while closed, so tests can find it; only an open submenu adds its
// window's rectangle.
bool BeginMenu(const char* label) {
    const bool open = ImGui::BeginMenu(label);
    ZocUiTestMap::Mark(std::string("menu/") + label);
    if (open)
        AddCurrentWindowRect(); // the submenu's own window
    return open;
}
} // namespace

// A point counts as over the menu when it lies in any recorded rectangle, with the min edges
// included and the max edges excluded.
bool ZocMenu::IsOver(float x, float y) {
    // Only what the last built frame drew counts: a menu closed since then
    // (or never drawn) is nowhere.
    if (!ZocGlobals::menuShown || !ImGui::GetCurrentContext() || mDrawnFrame != ImGui::GetFrameCount())
        return false;
    for (const ImVec4& r : s_drawnRects)
        if (x >= r.x && x < r.z && y >= r.y && y < r.w)
            return true;
    return false;
}

void ZocMenu::ShowMenu(ImVec2 anchor, ImVec2 offset) {
    // Drops the previous frame's rectangles; the ones added below belong to this frame.
    s_drawnRects.clear();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // mSize is the previous frame's size, and zero the first time.
    ImGui::SetNextWindowPos(Place(anchor, offset, mSize, viewport->Pos, viewport->Size));

    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5.0f);
    // The theme's table-header colour, made fully opaque, serves as the background of the window
    // and of its submenu popups.
    ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_TableHeaderBg];
    background.w = 1.0f;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, background);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##SideMenu", nullptr, flags)) {
        using A = ZocAction;
        // The Settings item and its separator appear only when that action exists and is shown.
        if (A::smOnSettingsDialog && A::smOnSettingsDialog->IsShown()) {
            ShowMenuItem("Settings", A::smOnSettingsDialog);
            ImGui::Separator();
        }
        ShowMenuItem("Connect to Tovi", A::smOnToviConnect);
        ImGui::Separator();
        // Each submenu is begun only when at least one of its actions is shown; Advanced also
        // needs a connected device.
        if (AnyShown({&A::smOnFullScreen, &A::smOnScreenshot, &A::smOnAvRecord, &A::smOnClipboardPaste,
                      &A::smOnCopyScreenText, &A::smOnMouseJiggle, &A::smOnFitToVideoSize}) &&
            BeginMenu("Tools")) {
            ShowMenuItem("Full Screen", A::smOnFullScreen);
            ShowMenuItem("Fit Window to Video", A::smOnFitToVideoSize);
            ShowMenuItem("Take a Screenshot", A::smOnScreenshot);
            ShowMenuItem("Record Audio/Video", A::smOnAvRecord);
            ShowMenuItem("Paste Text to Target", A::smOnClipboardPaste);
            ShowMenuItem("Copy Screen Text", A::smOnCopyScreenText);
            ShowMenuItem("Copy Screen Text of a Region", A::smOnCopyScreenTextRegion);
            ShowMenuItem("Jiggle/Shake Mouse", A::smOnMouseJiggle);
            ImGui::EndMenu();
        }
        if (ZocGlobals::toviConnected &&
            AnyShown({&A::smOnTerminalWindow, &A::smOnToviSidePorts, &A::smOnAtxPower, &A::smOnAtxReset,
                      &A::smOnFileSharing}) &&
            BeginMenu("Advanced")) {
            ShowMenuItem("UART terminal", A::smOnTerminalWindow);
            ShowMenuItem("GPIO/Port", A::smOnToviSidePorts);
            ShowMenuItem("ATX Power", A::smOnAtxPower);
            ShowMenuItem("ATX Reset", A::smOnAtxReset);
            if (A::smOnFileSharing && A::smOnFileSharing->IsShown()) {
                ImGui::Separator();
                ShowMenuItem("File Sharing (Experimental)", A::smOnFileSharing);
            }
            ImGui::EndMenu();
        }
        if (BeginMenu("Send Keys to Target")) {
            // The release item is labelled with its configured key strokes when the release hotkey
            // has any, and "Release" otherwise.
            std::string release = "Release";
            if (const auto* hotkey =
                    ZocSettings::Instance().FindHotkey(ZocSettings::Hotkey::ReleaseCapture)) {
                const std::string strokes = ZocHotkeys::GetHotkeyKeyStrokes(*hotkey);
                if (!strokes.empty())
                    release = strokes;
            }
            ShowMenuItem(release.c_str(), A::smOnSendHotkeyToTovi_ReleaseCapture);
            ShowMenuItem("Ctrl-Alt-Del", A::smOnSendHotkeyToTovi_CtrlAltDel);
            ShowMenuItem("Alt-F4", A::smOnSendHotkeyToTovi_AltF4);
            ShowMenuItem("Super-Q", A::smOnSendHotkeyToTovi_CommandQ);
            bool anyMacro = false;
            for (const auto& macro : A::smOnKeyboardMacroList)
                anyMacro = anyMacro || macro->IsShown();
            // Macro items appear only while connected and when at least one macro is shown; each
            // is labelled by its 1-based position.
            if (ZocGlobals::toviConnected && anyMacro) {
                ImGui::Separator();
                for (size_t i = 0; i < A::smOnKeyboardMacroList.size(); ++i)
                    ShowMenuItem(("Macro " + std::to_string(i + 1)).c_str(), A::smOnKeyboardMacroList[i]);
            }
            ImGui::EndMenu();
        }
        if (A::smOnAboutDialog && A::smOnAboutDialog->IsShown()) {
            ImGui::Separator();
            ShowMenuItem("About...", A::smOnAboutDialog);
        }
        if (A::smOnDebugDialog && A::smOnDebugDialog->IsShown()) {
            ImGui::Separator();
            ShowMenuItem("(Debug Only)", A::smOnDebugDialog);
        }
        // (A click elsewhere closes the menu through the toolbar's timer.)
        AddCurrentWindowRect();
        // Escape closes the menu while its window is drawn.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            ZocGlobals::menuShown = false;
        // Taken after all items and the window's own rectangle, and used to place the menu in the
        // next frame.
        mSize = ImGui::GetWindowSize();
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    // Stamped even when Begin returned false, so IsOver then finds only the rectangles recorded
    // this frame.
    mDrawnFrame = ImGui::GetFrameCount();
}
