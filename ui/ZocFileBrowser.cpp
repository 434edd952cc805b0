/*
 * Lists one folder of a ZotFileSystemI and lets the user move between folders and select a file.
 * GotoDirectory checks that the folder can be opened, trims the path and calls Refresh. Refresh
 * rescans the folder into mEntries (filtered, folders first, then by name) and drops a selection
 * that is no longer listed. Display draws mEntries as a table each frame and defers any folder
 * change until the table is finished. mSelected holds a name relative to mPath.
 */
#include "ui/ZocFileBrowser.h"
#include "ui/ZocUiTestMap.h"

#include "vdisk/FileSystemNative.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Trailing slashes are removed first, so "/a/b/" gives "/a". For "/home/u", rfind finds 5 and the
// result is "/home". A name directly under the root ("/a") or a path with no slash gives "/".
std::string Parent(const std::string& path) {
    if (path.size() <= 1)
        return "/";
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
}

// Compares the last end.size() characters without regard to case. An empty end matches every name,
// which is how an empty filter lists all files.
bool EndsWithNoCase(const std::string& name, const std::string& end) {
    if (name.size() < end.size())
        return false;
    return std::equal(end.begin(), end.end(), name.end() - std::ptrdiff_t(end.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Uses binary units with one decimal: 1023 gives "1023 B" and 1536 gives "1.5 KiB".
std::string SizeText(uint64_t size) {
    char text[32];
    if (size < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(size));
    else if (size < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(size) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(size) / (1024.0 * 1024.0));
    return text;
}

} // namespace

// Starts on the host's native file system with mPath "/". The listing stays empty until Open or
// GotoDirectory scans a folder.
ZocFileBrowser::ZocFileBrowser(std::string key)
    : mKey(std::move(key)), mFileSystem(FileSystemNative::GetInstance()) {}

void ZocFileBrowser::SetFileSystem(std::shared_ptr<ZotFileSystemI> fileSystem) {
    // A null argument falls back to the native file system. mPath and mEntries still describe the
    // old file system until a folder is opened.
    mFileSystem = fileSystem ? std::move(fileSystem) : FileSystemNative::GetInstance();
    mSelected.clear();
}

std::string ZocFileBrowser::Join(const std::string& name) const {
    // Avoids a double slash: at "/" the name "x" gives "/x", and in "/a" it gives "/a/x".
    if (mPath.empty() || mPath.back() == '/')
        return mPath + name;
    return mPath + "/" + name;
}

void ZocFileBrowser::Open(const std::string& path) {
    // An empty or unopenable path falls back to the root. If the root cannot be opened either,
    // nothing changes.
    if (path.empty() || !GotoDirectory(path))
        GotoDirectory("/");
}

bool ZocFileBrowser::GotoDirectory(const std::string& path) {
    // The check comes first, so a failure changes neither the path, the selection nor the listing.
    if (!mFileSystem->IsDirectoryCanBeOpened(path))
        return false;
    mPath = path;
    // Every trailing slash except a lone "/" is stripped: "/a/b//" becomes "/a/b".
    while (mPath.size() > 1 && mPath.back() == '/')
        mPath.pop_back();
    mSelected.clear();
    Refresh();
    return true;
}

void ZocFileBrowser::GotoParentDirectory() {
    GotoDirectory(Parent(mPath));
}

void ZocFileBrowser::Refresh() {
    mEntries.clear();
    // The callback's last argument is unused. Each file's size is fetched with a separate
    // GetFileInfo call.
    mFileSystem->ScanDirectory(mPath, [this](const std::string& folder, const std::string& name,
                                             ZotFileSystemI::ContentType type, bool) {
        // Dot entries are dropped because Display draws ".." itself as a fixed first row.
        if (name == "." || name == "..")
            return;
        Entry e;
        e.name = name;
        e.folder = type == ZotFileSystemI::ContentType::Directory;
        // Folders always pass. Files are dropped in folder-only mode or when their name lacks the
        // extension.
        if (!e.folder && (mFoldersOnly || !EndsWithNoCase(name, mExtension)))
            return;
        if (!e.folder) {
            // GetFileInfo requires the modification time, but it is not kept. The full name is
            // built from the folder that the scan reports.
            int64_t modified = 0;
            std::string full = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
            mFileSystem->GetFileInfo(full, e.size, modified);
        }
        mEntries.push_back(std::move(e));
    });
    // Folders sort before files (a true folder compares less), then names sort byte-wise, so "B"
    // comes before "a".
    std::sort(mEntries.begin(), mEntries.end(), [](const Entry& a, const Entry& b) {
        return a.folder != b.folder ? a.folder : a.name < b.name;
    });
    // A selection survives a rescan only if a file of that name is still listed.
    const bool stillThere = std::any_of(mEntries.begin(), mEntries.end(),
                                        [&](const Entry& e) { return !e.folder && e.name == mSelected; });
    if (!stillThere)
        mSelected.clear();
}

bool ZocFileBrowser::IsDirRemovable() const {
    // This is based on the filtered listing, so files hidden by the extension or folder-only
    // filter do not count.
    return mEntries.empty() && mPath != "/" && !mPath.empty();
}

void ZocFileBrowser::Select(const std::string& name) {
    // A name that is not listed, or that belongs to a folder, leaves nothing selected.
    mSelected.clear();
    for (const Entry& e : mEntries) {
        if (!e.folder && e.name == name)
            mSelected = name;
    }
}

void ZocFileBrowser::Display(float width, float height) {
    // The key scopes every ID below, so two browsers in one window do not clash.
    ImGui::PushID(mKey.c_str());
    ImGui::TextUnformatted(mPath.c_str());
    std::string open; // a folder to open after the list is drawn
    if (ImGui::BeginChild("##list", ImVec2(width, height), true)) {
        if (ImGui::BeginTable("##entries", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 80.0f);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The ".." row is never shown as selected; only a double click opens the parent.
            if (ImGui::Selectable("[..]", false,
                                  ImGuiSelectableFlags_SpanAllColumns |
                                      ImGuiSelectableFlags_AllowDoubleClick) &&
                ImGui::IsMouseDoubleClicked(0))
                open = Parent(mPath);
            for (const Entry& e : mEntries) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // The text after "##" is the ID, so a row's ID comes from the bare name. The
                // brackets only mark folders on screen.
                const std::string label = (e.folder ? "[" + e.name + "]" : e.name) + "##" + e.name;
                const bool selected = !e.folder && e.name == mSelected;
                const bool clicked = ImGui::Selectable(label.c_str(), selected,
                                                       ImGuiSelectableFlags_SpanAllColumns |
                                                           ImGuiSelectableFlags_AllowDoubleClick);
                if (ZocUiTestMap::IsEnabled()) // no names built for every entry otherwise
                    ZocUiTestMap::Mark(mKey + "/" + (e.folder ? "[" + e.name + "]" : e.name));
                if (clicked) {
                    // A single click on a folder does nothing, and a double click on a file just
                    // selects it.
                    if (e.folder && ImGui::IsMouseDoubleClicked(0))
                        open = Join(e.name);
                    else if (!e.folder)
                        mSelected = e.name;
                }
                ImGui::TableNextColumn();
                if (!e.folder)
                    ImGui::TextUnformatted(SizeText(e.size).c_str());
            }
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
    // The change is deferred to here because GotoDirectory replaces mEntries, which the loop above
    // was iterating.
    if (!open.empty())
        GotoDirectory(open);
}
