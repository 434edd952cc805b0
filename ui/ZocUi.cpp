/*
 * Helpers for SDL windows and ImGui text. One keeps a window's position on an existing display and
 * its size within that display's usable area; another draws underlined text that opens a link when
 * clicked.
 */
#include "ui/ZocUi.h"

#include "app/ZocLog.h"
#include "app/ZocUtils.h"

#include <imgui.h>

#include <algorithm>

namespace ZocUi {

uint32_t FindDisplay(int x, int y) {
    return ZocUtils::FindDisplay(x, y);
}

void SetWindowPositionAndSizeSafe(SDL_Window* window, SDL_Rect& rect) {
    // FindDisplay gives 0 when no display holds the point and the display index plus one
    // otherwise, hence the -1 below; a window placed off every display is recentred.
    if (!SDL_WINDOWPOS_ISCENTERED(rect.x) && FindDisplay(rect.x, rect.y) == 0) {
        ZocLog::Application().Info("Set window position to center from (%d,%d)", rect.x, rect.y);
        rect.x = SDL_WINDOWPOS_CENTERED;
        rect.y = SDL_WINDOWPOS_CENTERED;
    }

    int displayIndex;
    if (SDL_WINDOWPOS_ISCENTERED(rect.x)) {
        displayIndex = SDL_GetWindowDisplayIndex(window);
        if (displayIndex < 0) {
            ZocLog::System().Error("Failed to get display for the window, Error: %s", SDL_GetError());
            return;
        }
    } else {
        displayIndex = int(FindDisplay(rect.x, rect.y)) - 1;
    }

    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(displayIndex, &usable) != 0) {
        ZocLog::System().Error("Failed to get usable screen area, error: %s", SDL_GetError());
    } else if (rect.w > usable.w || rect.h > usable.h - 50) {
        int width = std::min(rect.w, usable.w);
        int height = std::min(rect.h, usable.h - 50);
        ZocLog::Application().Info("Set window size to (%d,%d) from (%d,%d)", width, height, rect.w, rect.h);
        rect.w = width;
        rect.h = height;
        SDL_SetWindowSize(window, width, height);
    }
    SDL_SetWindowPosition(window, rect.x, rect.y);
}

void TextURL(const char* text, const char* url) {
    const ImVec4 hovered = ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered];
    const ImVec4 normal = ImGui::GetStyle().Colors[ImGuiCol_Button];
    ImGui::TextColored(hovered, "%s", text);
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    // A zero-height line along the item's bottom edge serves as the underline, drawn in the
    // hovered colour only while the text is hovered.
    min.y = max.y;
    if (ImGui::IsItemHovered()) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && SDL_OpenURL(url) != 0)
            ZocLog::Application().Error("Failed to open the link in browser: %s", SDL_GetError());
        ImGui::GetWindowDrawList()->AddLine(min, max, ImGui::GetColorU32(hovered), 1.0f);
        ImGui::SetTooltip("Open %s in browser", url);
    } else {
        ImGui::GetWindowDrawList()->AddLine(min, max, ImGui::GetColorU32(normal), 1.0f);
    }
}

} // namespace ZocUi
