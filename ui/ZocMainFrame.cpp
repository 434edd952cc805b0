/*
 * Builds the main window's content each GUI frame and keeps it in step with the toolbar and the
 * device. Initialize sets up the video panel and the toolbar and registers an SDL event watch
 * once; the watch turns each toolbar-space event into OnToolbarSpaceChanged, which resizes the
 * window by the toolbar's growth or, when the window can't be resized, asks for a video layout
 * pass. Refresh places one borderless panel in the viewport's work area minus the toolbar's space.
 * It fills the panel with the video while connected, or with the information page otherwise, then
 * draws the toolbar or the menu over it. The file-level statics keep the last seen status and
 * setting, so work is redone only when they change.
 */
#include "ui/ZocMainFrame.h"
#include "ui/ZocUiTestMap.h"

#include "app/ZocEvent.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/transport/ZocToviDeviceInfo.h"
#include "input/ZocHotkeys.h"
#include "media/ZocVideoPanel.h"
#include "platform/linux/ZomVideoTool.h"
#include "ui/ZocMenu.h"
#include "ui/ZocToolbar.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// The fit-to-video setting as Refresh last saw it, so that switching it on is noticed once.
bool s_bFitToVideoSize = false;
// The status text shown in the bottom-right corner; while it is empty nothing is drawn.
const char* s_statusText = "";
ImVec4 s_statusColor(0.5f, 0.5f, 0.5f, 1.0f);
// The last device status handled by DisplayToviConnection; -1 matches no status, so the first call
// always looks the status up.
int s_toviStatus0 = -1;
// Guards InitializeVideoPanel and Destroy so the video panel is initialised and finalised at most
// once each.
bool s_videoPanelInitialized = false;

// A section heading with a blank line above it, in the title font when one was loaded.
void ShowSectionTitle(const char* text) {
    ImGui::NewLine();
    if (ZocGlobals::fontTitle)
        ImGui::PushFont(ZocGlobals::fontTitle);
    ImGui::BulletText("%s", text);
    if (ZocGlobals::fontTitle)
        ImGui::PopFont();
}

// Puts the prefix and the wrapped text on one line: SameLine(0, 0) starts the text right after the
// prefix with no gap, and only the text wraps.
void ShowTextPairWrapped(const char* prefix, const char* text) {
    ImGui::TextUnformatted(prefix);
    ImGui::SameLine(0, 0);
    ImGui::TextWrapped("%s", text);
}

// The toolbar announces a change of its reserved space (on the thread that
// posts it, the main thread).
int WatchToolbarSpace(void*, SDL_Event* event) {
    // SDL calls a watch for every event. A zero type is never matched, so no event is taken for
    // it, and every other event passes through untouched.
    const uint32_t type = ZocEvent::Type::ToolbarSpace;
    if (type == 0 || event->type != type)
        return 0;
    ZocToolbar::Space before, after;
    ZocToolbar::ReadSpaceEvent(*event, before, after);
    ZocMainFrame::OnToolbarSpaceChanged(before, after);
    return 0;
}
// Set while WatchToolbarSpace is registered, so it is added once and removed once.
bool s_watchInstalled = false;
} // namespace

// The video panel comes first, then the toolbar; the watch is registered only on the first call.
void ZocMainFrame::Initialize() {
    InitializeVideoPanel();
    ZocToolbar::Create(40.0f);
    if (!s_watchInstalled) {
        s_watchInstalled = true;
        SDL_AddEventWatch(&WatchToolbarSpace, nullptr);
    }
}

void ZocMainFrame::InitializeVideoPanel() {
    if (s_videoPanelInitialized)
        return;
    s_videoPanelInitialized = true;
    ZocVideoPanel::Initialize();
}

// Removes the watch first so no toolbar-space event is handled during teardown, then the toolbar,
// then the video panel if it was initialised.
void ZocMainFrame::Destroy() {
    if (s_watchInstalled) {
        s_watchInstalled = false;
        SDL_DelEventWatch(&WatchToolbarSpace, nullptr);
    }
    ZocToolbar::Destroy(); // its textures go before the renderer
    if (!s_videoPanelInitialized)
        return;
    s_videoPanelInitialized = false;
    ZocVideoPanel::Finalize();
}

bool ZocMainFrame::IsVideoFrameAvailable() {
    return ZocVideoPanel::IsFrameAvailable();
}

// Maps a status code to its line: statuses 0 to 6 each have one, and 3 to 5 are errors. Any other
// value returns false and leaves text and error untouched.
bool ZocMainFrame::GetStatusLine(int status, const char*& text, bool& error) {
    switch (status) {
    case 0:
        text = "\xef\x81\x9a No Tovi detected.";
        error = false;
        return true;
    case 1:
        text = "\xef\x81\x9a A Tovi is plugged in.";
        error = false;
        return true;
    case 2:
        text = "\xef\x81\x9a Multiple Tovis detected, select one from Settings.";
        error = false;
        return true;
    case 3:
        text = "\xef\x81\xaa Can't connect to the Tovi. Are you using a USB 2 port/cable?";
        error = true;
        return true;
    case 4:
        text = "\xef\x81\xaa No permission to access Tovi Camera device.";
        error = true;
        return true;
    case 5:
        text = "\xef\x81\xaa May not have permission to access Tovi Camera device.";
        error = true;
        return true;
    case 6:
        text = "\xef\x81\x9a Resetting due to (un)plugging of the Tovi.";
        error = false;
        return true;
    default:
        return false;
    }
}

// Looks the status up only when it changed; a status without a line keeps the previous text on
// screen.
void ZocMainFrame::DisplayToviConnection() {
    const int status = ZocToviDeviceInfo::GetStatus();
    if (status != s_toviStatus0) {
        s_toviStatus0 = status;
        const char* text = nullptr;
        bool error = false;
        if (GetStatusLine(status, text, error)) {
            s_statusText = text;
            s_statusColor = error ? ImVec4(0.8f, 0.0f, 0.0f, 1.0f) : ImVec4(0.5f, 0.5f, 0.5f, 1.0f);
        }
    }
    // Before any known status the text is empty and nothing is drawn.
    if (!s_statusText[0])
        return;
    const ImVec2 size = ImGui::CalcTextSize(s_statusText);
    const ImVec2 panel = ImGui::GetWindowSize();
    // Bottom-right of the current window, with half a line of margin on the right and a quarter
    // line below. For example, a panel of 800 x 600 and text of 300 x 20 give x = 800 - 300 - 10 =
    // 490 and y = 600 - 25 = 575.
    ImGui::SetCursorPos(ImVec2(panel.x - size.x - 0.5f * size.y, panel.y - 1.25f * size.y));
    ImGui::TextColored(s_statusColor, "%s", s_statusText);
}

// The page for the disconnected state: first steps, the visible hotkeys with their key strokes
// right-aligned, a camera-effects warning while those are on, and the connection status in the
// corner.
void ZocMainFrame::RefreshInformationWindow() {
    ImGui::Indent(10.0f);
    ShowSectionTitle("How to Start Using Your Tovi Device");
    ShowTextPairWrapped("   -", " Click Menu->About... for more information.");
    ShowTextPairWrapped("   -",
                        " Click Menu->Settings or Settings toolbar button for basic settings/options.");
    ShowTextPairWrapped("   -", " Click Menu->Connect or Connect toolbar button to establish a connection.");
    ShowTextPairWrapped("   -",
                        " Click on the displayed target screen to start capturing keyboard and mouse input.");

    ShowSectionTitle("Hotkeys");
    ImGui::Indent();
    ImGui::TextWrapped(
        "(Hotkeys can be configured in the Settings dialog via Menu->Settings or Settings toolbar button.)");
    ImGui::Unindent();

    struct Line {
        std::string strokes;
        const char* description;
    };
    // Collected first so the longest stroke text is known before any line is drawn.
    std::vector<Line> lines;
    size_t longest = 0;
    for (const ZocSettings::Hotkey& hotkey : ZocSettings::Instance().hotKeys) {
        // Hidden hotkeys and hotkeys bound to no keys are left off the page.
        if (hotkey.hidden)
            continue;
        std::string strokes = ZocHotkeys::GetHotkeyKeyStrokes(hotkey);
        if (strokes.empty())
            continue;
        longest = std::max(longest, strokes.size());
        lines.push_back({std::move(strokes), ZocHotkeys::GetHotkeyDescription(hotkey.id)});
    }
    for (const Line& line : lines) {
        // Pads each stroke text on the left to the longest one so the colons line up; with
        // "Ctrl+K" (6) and "Ctrl+Shift+F" (12), the first gets 6 spaces.
        const std::string prefix =
            "    - " + std::string(longest - line.strokes.size(), ' ') + line.strokes + ": ";
        ShowTextPairWrapped(prefix.c_str(), line.description);
    }

    if (ZomVideoTool::IsCameraEffectEnabled()) {
        ImGui::NewLine();
        ImGui::Separator();
        ImGui::NewLine();
        if (ZocGlobals::fontTitle)
            ImGui::PushFont(ZocGlobals::fontTitle);
        ImGui::TextColored(ImVec4(0.8f, 0.8f, 0.0f, 1.0f), " Camera Effects Enabled");
        if (ZocGlobals::fontTitle)
            ImGui::PopFont();
        ShowTextPairWrapped("   - ",
                            "Camera effects are currently active. As a result, the display or recorded "
                            "video may appear blurry.");
    }
    // Undone before the status line, which places itself from the window's size.
    ImGui::Unindent(10.0f);
    DisplayToviConnection();
}

// The change in total edge space the toolbar takes on one axis: leading plus trailing after, minus
// the same before. A toolbar appearing at the top with leading.y going from 0 to 40 gives 40
// vertically and 0 horizontally. The result is truncated to int.
int ZocMainFrame::ToolbarGrowth(const ToolbarSpace& before, const ToolbarSpace& after, bool vertical) {
    if (vertical)
        return int(after.leading.y + after.trailing.y - before.leading.y - before.trailing.y);
    return int(after.leading.x + after.trailing.x - before.leading.x - before.trailing.x);
}

// Acts only while connected, where the video area should keep its size.
void ZocMainFrame::OnToolbarSpaceChanged(const ToolbarSpace& before, const ToolbarSpace& after) {
    if (!ZocGlobals::toviConnected)
        return;
    // A maximised or full-screen window can't grow, so the video is laid out again in the changed
    // area instead.
    if (ZocGlobals::windowMaximizedOrFullScreen) {
        ZocGlobals::videoResizePending = true;
        return;
    }
    const int dw = ToolbarGrowth(before, after, false), dh = ToolbarGrowth(before, after, true);
    // Growing the window by the toolbar's growth leaves the panel, and so the video, at its size;
    // nothing is done without a window or without a change.
    if ((dw != 0 || dh != 0) && ZocGlobals::window) {
        int w = 0, h = 0;
        SDL_GetWindowSize(ZocGlobals::window, &w, &h);
        SDL_SetWindowSize(ZocGlobals::window, w + dw, h + dh);
    }
}

void ZocMainFrame::Refresh() {
    // Only switching the setting on asks for a resize; switching it off leaves the window as it
    // is.
    const bool fit = ZocSettings::Instance().appearance.mainWindow.fitToVideoSize;
    if (fit != s_bFitToVideoSize) {
        s_bFitToVideoSize = fit;
        if (fit)
            ZocGlobals::videoResizePending = true;
    }
    ZocToolbar* toolbar = ZocToolbar::Get();
    // Without a toolbar the space is zero and the panel takes the whole work area.
    const ZocToolbar::Space space = toolbar ? toolbar->GetOccupiedSpace(false) : ZocToolbar::Space{};
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The panel covers the viewport's work area minus the toolbar's leading and trailing space on
    // each axis.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + space.leading.x, viewport->WorkPos.y + space.leading.y));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x - space.leading.x - space.trailing.x,
                                    viewport->WorkSize.y - space.leading.y - space.trailing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // The panel paints no background of its own: the frame's clear already
    // has the window colour, and a software rasteriser would otherwise fill
    // every pixel once more per frame (video or information page alike).
    ImGui::Begin("##MainPanel", nullptr, flags | ImGuiWindowFlags_NoBackground);
    // The pushed style values only need to hold while Begin creates the window.
    ImGui::PopStyleVar(3);
    if (ZocGlobals::toviConnected) {
        ZocVideoPanel::Refresh();
        ImVec2 min, max;
        // Registers the drawn image rectangle as "video" in the UI test map when the panel reports
        // one.
        if (ZocVideoPanel::GetImageScreenRect(min, max))
            ZocUiTestMap::MarkArea("video", min.x, min.y, max.x, max.y);
    } else
        RefreshInformationWindow();
    // The panel ends before the toolbar or menu are drawn, so those are their own windows over it;
    // without a toolbar, the menu opens at the work area's top-left, 2 pixels down, while it is
    // shown.
    ImGui::End();

    // Drawn over the panel; the side menu opens beside it.
    if (toolbar)
        toolbar->Show();
    else if (ZocGlobals::menuShown)
        ZocMenu::ShowMenu(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y), ImVec2(0, 2));
}
