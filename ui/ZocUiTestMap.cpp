/*
 * Records the screen rectangles of named UI items and writes them each frame to a text file for
 * tests, but only while a map path is set, from the ZT_TEST_UI_MAP environment variable or from
 * SetPath. Mark calls fill a name-sorted map, and a later mark of the same name replaces an
 * earlier one. EndFrame turns the map into lines of name, x, y, width, height and enabled flag,
 * clears it, and rewrites the file only when the text differs from what was last written.
 */
#include "ui/ZocUiTestMap.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {
struct State {
    bool initialized = false;
    std::string path;
    std::map<std::string, std::string> marks;
    std::string written;
};

State& GetState() {
    static State state;
    if (!state.initialized) {
        state.initialized = true;
        // Read once, on first use; SetPath can override it later.
        if (const char* path = std::getenv("ZT_TEST_UI_MAP"); path && *path)
            state.path = path;
    }
    return state;
}

std::string Text(const State& state) {
    std::string text;
    for (const auto& [name, line] : state.marks)
        text += name + "\t" + line + "\n";
    return text;
}
} // namespace

bool ZocUiTestMap::IsEnabled() {
    return !GetState().path.empty();
}

void ZocUiTestMap::SetPath(const std::string& path) {
    State& state = GetState();
    state.path = path;
    // Clearing `written` makes the next EndFrame write to the new path even if the text is
    // unchanged.
    state.marks.clear();
    state.written.clear();
}

namespace {
void MarkRect(const std::string& name, ImVec2 min, ImVec2 max, bool enabled) {
    State& state = GetState();
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    char line[96];
    // Example: an item from (110,60) to (190,80), with the viewport at (10,20), gives 100 40 80 20
    // 1, with coordinates relative to the main viewport.
    std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d", int(min.x - origin.x), int(min.y - origin.y),
                  int(max.x - min.x), int(max.y - min.y), enabled ? 1 : 0);
    // A label's id part and padding are not part of its name; tabs and line
    // ends inside a name would break the line format.
    std::string key = name.substr(0, name.find("##"));
    // An all-space name becomes empty: npos erases everything, and on the next line npos+1 wraps
    // to 0.
    key.erase(0, key.find_first_not_of(' '));
    key.erase(key.find_last_not_of(' ') + 1);
    for (char& c : key)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    state.marks[key] = line;
}
} // namespace

void ZocUiTestMap::Mark(const std::string& name, bool enabled) {
    if (GetState().path.empty())
        return;
    MarkRect(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

void ZocUiTestMap::MarkArea(const std::string& name, float minX, float minY, float maxX, float maxY) {
    if (GetState().path.empty())
        return;
    MarkRect(name, ImVec2(minX, minY), ImVec2(maxX, maxY), true);
}

void ZocUiTestMap::MarkWindow(const std::string& name, bool closeBox) {
    if (GetState().path.empty())
        return;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    MarkRect("window/" + name, pos, ImVec2(pos.x + size.x, pos.y + size.y), true);
    if (closeBox) {
        // Where the GUI puts a title bar's close button: a square of the
        // font size at the right end, inside the frame padding.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float box = ImGui::GetFontSize();
        const ImVec2 min(pos.x + size.x - style.FramePadding.x - box, pos.y + style.FramePadding.y);
        MarkRect("close/" + name, min, ImVec2(min.x + box, min.y + box), true);
    }
}

std::string ZocUiTestMap::PendingText() {
    return Text(GetState());
}

void ZocUiTestMap::EndFrame() {
    State& state = GetState();
    if (state.path.empty())
        return;
    std::string text = Text(state);
    state.marks.clear();
    if (text == state.written)
        return;
    const std::string temporary = state.path + ".tmp";
    if (FILE* file = std::fopen(temporary.c_str(), "w")) {
        const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // The file is replaced by rename only after a full write and close; on any failure
        // `written` keeps its old value, so the next frame tries again.
        if (std::fclose(file) == 0 && ok && std::rename(temporary.c_str(), state.path.c_str()) == 0)
            state.written = std::move(text);
    }
}
