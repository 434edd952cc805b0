/*
 * Draws the file-sharing dialog as an ImGui modal: a host file list and a disk image list side by
 * side, split by a draggable control column that holds the copy buttons. File-scope state (the two
 * browsers, the widths in mWidth and the copy record s_copy) lasts across frames, and
 * ShowDialogContents reads and updates it on every frame. A copy runs on one worker thread that
 * clears s_copy.running when it is done; the next frame sees that, joins the thread through
 * WaitCopy and rereads both lists. The first frame opens the host folder and the image, and
 * OnClose waits for the copy before it closes the image.
 */
#include "ui/ZocVirtualDiskDialog.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "ui/ZocFileBrowser.h"
#include "ui/ZocModalDialog.h"
#include "ui/ZocUiTestMap.h"
#include "vdisk/ZocFileSystemOnFatFs.h"
#include "vdisk/ZocHostDiskImage.h"
#include "vdisk/ZocHostFileSystem.h"
#include "vdisk/ZocVirtualDiskTovi.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr const char* kTitle = "File Sharing (Experimental)";
constexpr float kMinPanelWidth = 300.0f;
// Icons of the icon font (Font Awesome 5 solid).
constexpr const char* kIconNewFolder = "\xef\x99\x9e"; // U+F65E
constexpr const char* kIconDelFolder = "\xef\x99\x9d"; // U+F65D
constexpr const char* kIconDelFile = "\xef\x87\x83";   // U+F1C3

ZocFileBrowser mHostFileDlg("HostFileDialog");
ZocFileBrowser mVDiskFileDlg("VDiskFileDialog");
// Index 0 is the usable width, 1 the host panel, 2 the image panel and 3 the control column. Index
// 2 is recomputed each frame as 0 minus 1 minus 3, and after the first frame only the splitter
// changes 1.
float mWidth[4] = {}; // usable, left, right, central
// Both are measured in the previous frame and used to place items in this one: the copy buttons'
// height centres them in the column, and the mount button's width right-aligns it.
float s_buttonsHeight = 0.0f;
float s_mountButtonWidth = 0.0f;
// Buffer for the new folder prompt, cleared each time that prompt opens and read by its modal
// callback.
char s_name[256] = {};
bool s_wasMounted = false; // the Tovi held the image in the last frame

// Running is atomic because the worker clears it while the main thread reads it. The other fields
// are set before the thread starts and are then only read by the progress display.
struct Copy {
    std::thread worker;
    std::atomic<bool> running{false};
    bool toImage = false;
    uint64_t size = 0;
    std::string name;
};
Copy s_copy;

// The image list is usable only while the host side holds the image and no copy is using it.
bool ImageOpen() {
    return ZocHostDiskImage::IsOpened() && !s_copy.running;
}

void Tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

// A button that is greyed out and inert while `enabled` is false; `name`
// (default: the label) is what the test map calls it.
bool Button(const char* label, bool enabled, ImVec2 size = ImVec2(0, 0), const std::string& name = "") {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    // The test map records the button even while it is disabled, together with its state, so tests
    // can see greyed-out buttons.
    ZocUiTestMap::Mark(name.empty() ? label : name, enabled);
    return pressed && enabled;
}

// The modal callback returns false to close: Yes runs `yes` and closes, No closes, and with no
// answer the modal stays open for another frame.
void Confirm(const std::string& title, const std::string& text, std::function<void()> yes) {
    ZocUi::ModalDialog::Create(title, [text, yes](bool) {
        ImGui::TextUnformatted(text.c_str());
        if (Button(" Yes ", true)) {
            yes();
            return false;
        }
        ImGui::SameLine();
        return !Button("  No  ", true);
    });
}

// Copy buttons: ask before overwriting, then copy on the worker thread.
void CopyButton(bool toImage) {
    ZocFileBrowser& from = toImage ? mHostFileDlg : mVDiskFileDlg;
    ZocFileBrowser& to = toImage ? mVDiskFileDlg : mHostFileDlg;
    // Disabled without an open image, or when nothing is selected on the side being copied from.
    const bool enabled = ImageOpen() && !from.GetCurrentFileName().empty();
    const float width = ImGui::GetContentRegionAvail().x;
    if (Button(toImage ? ">>" : "<<", enabled, ImVec2(width, 0))) {
        // The destination keeps the source's file name inside the other browser's current folder.
        const std::string destination = to.Join(from.GetCurrentFileName());
        if (to.GetFileSystem()->IsFileExist(destination)) {
            // A path too long for the buffer is cut short only in the message; the copy itself
            // uses the full destination.
            char text[1200];
            std::snprintf(text, sizeof text,
                          "The target file already exists:\n  %s\n\nDo you want to overwrite it?\n",
                          destination.c_str());
            // The confirmation runs StartCopy later, from the modal, and StartCopy reads the
            // current selection again at that time.
            Confirm("Confirm Overwrite", text, [toImage] { ZocVirtualDiskDialog::StartCopy(toImage); });
        } else {
            ZocVirtualDiskDialog::StartCopy(toImage);
        }
    }
    Tooltip(toImage ? "Copy selected file from host to virtual disk."
                    : "Copy selected file from virtual disk to host.");
}

void ShowFileListOpsButtons(const char* name, ZocFileBrowser& browser, bool enabled) {
    ImGui::PushID(name);
    if (Button(kIconNewFolder, enabled, ImVec2(0, 0), std::string(name) + "/new folder")) {
        // Cleared before the modal opens so that each prompt starts empty; the buffer holds at
        // most 255 characters.
        s_name[0] = '\0';
        // The modal outlives this frame, so the callback captures a pointer to the browser, which
        // lives at file scope.
        ZocFileBrowser* b = &browser;
        ZocUi::ModalDialog::Create("New Directory Name", [b](bool first) {
            ImGui::TextUnformatted("Please input a directory name:");
            // Keyboard focus moves to the input only on the prompt's first frame.
            if (first)
                ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##folderName", s_name, sizeof s_name);
            ZocUiTestMap::Mark("folder name");
            // Yes stays greyed out while the name is empty.
            if (Button(" Yes ", s_name[0] != '\0')) {
                b->GetFileSystem()->CreateDirectory_(b->Join(s_name));
                b->Refresh();
                return false;
            }
            ImGui::SameLine();
            return !Button("  No  ", true);
        });
    }
    Tooltip("Create a new directory");
    ImGui::SameLine();
    // Deletion is offered only where the browser says the current folder may be removed.
    // Afterwards the browser moves to the parent, because the folder it showed is gone.
    if (Button(kIconDelFolder, enabled && browser.IsDirRemovable(), ImVec2(0, 0),
               std::string(name) + "/delete folder")) {
        ZocFileBrowser* b = &browser;
        // The path is captured now, so the deletion uses it even if the browser moves before the
        // answer comes.
        const std::string folder = browser.GetCurrentPath();
        Confirm("Confirm Deletion", "Do you want to delete directory?\n  " + folder + "\n", [b, folder] {
            b->GetFileSystem()->DeleteDirectory(folder);
            b->GotoParentDirectory();
        });
    }
    Tooltip("Delete current directory");
    ImGui::SameLine();
    if (Button(kIconDelFile, enabled && !browser.GetCurrentFileName().empty(), ImVec2(0, 0),
               std::string(name) + "/delete file")) {
        ZocFileBrowser* b = &browser;
        const std::string file = browser.Join(browser.GetCurrentFileName());
        Confirm("Confirm Deletion", "Do you want to delete file?\n  " + file + "\n", [b, file] {
            b->GetFileSystem()->RemoveFile(file);
            b->Refresh();
        });
    }
    Tooltip("delete current file");
    ImGui::PopID();
}

// The drag follows the pointer from where it was pressed: the left panel's
// width is the width at the press plus the pointer's way since, within the
// limits (past a limit it stays there until the pointer comes back).
void Splitter(const char* id, ImVec2 size) {
    static float s_startWidth = 0.0f, s_startX = 0.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(id, size);
    ZocUiTestMap::Mark(id + 2); // without the leading "##"
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // On the press the current width and the pointer's x are kept. While the button is held the
    // width is recomputed from those two values, not added up frame by frame.
    if (ImGui::IsItemActivated()) {
        s_startWidth = mWidth[1];
        s_startX = ImGui::GetIO().MousePos.x;
    }
    if (ImGui::IsItemActive()) {
        // The upper limit leaves the image panel at least kMinPanelWidth. When the window is too
        // narrow for both panels, the limit rises to kMinPanelWidth so that clamp still gets min
        // <= max. Example: usable 700 and column 30 give most = 370, so the host panel ranges from
        // 300 to 370.
        const float most = std::max(kMinPanelWidth, mWidth[0] - mWidth[3] - kMinPanelWidth);
        mWidth[1] = std::clamp(s_startWidth + ImGui::GetIO().MousePos.x - s_startX, kMinPanelWidth, most);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Two grip lines at 30% and 70% of the width and two small triangles above and below the
    // middle are drawn on the window's draw list over the invisible button.
    const float x1 = origin.x + size.x * 0.3f, x2 = origin.x + size.x * 0.7f;
    draw->AddLine(ImVec2(x1, origin.y), ImVec2(x1, origin.y + size.y), 0xFF808080);
    draw->AddLine(ImVec2(x2, origin.y), ImVec2(x2, origin.y + size.y), 0xFF808080);
    const float my = origin.y + size.y * 0.5f, cx = origin.x + size.x * 0.5f;
    draw->AddTriangleFilled(ImVec2(cx - 4, my - 12), ImVec2(cx + 4, my - 16), ImVec2(cx + 4, my - 8),
                            0xFF808080);
    draw->AddTriangleFilled(ImVec2(cx + 4, my + 12), ImVec2(cx - 4, my + 8), ImVec2(cx - 4, my + 16),
                            0xFF808080);
}

void MountButton() {
    const bool mounted = ZocVirtualDisk::Tovi::IsMounted();
    const char* label = mounted ? "Unmount from Target" : "Mount to Target";
    // Right-aligned using the width measured in the previous frame.
    ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionMax().x - s_mountButtonWidth));
    // Mounting needs a Tovi to take the disk; unmounting is always offered.
    const bool tovi = ZocGlobals::toviConnected;
    // Disabled while a copy runs, since the copy is using the image.
    const bool pressed = Button(label, !s_copy.running && (mounted || tovi));
    if (!mounted && !tovi)
        Tooltip("Connect a Tovi to mount the virtual disk on its target.");
    if (pressed) {
        if (mounted) {
            (void)ZocVirtualDisk::Tovi::UnMount();
            (void)ZocHostDiskImage::ForceOpen();
            mVDiskFileDlg.Refresh();
        } else {
            ZocHostDiskImage::Close();
            (void)ZocVirtualDisk::Tovi::Mount();
        }
    }
    s_mountButtonWidth = ImGui::GetItemRectSize().x;
}

void CopyProgress() {
    if (!s_copy.running)
        return;
    const uint64_t done = ZocFileSystemOnFatFs::s_copiedBytes.load();
    // A size of 0 gives 0 rather than dividing by zero; when more bytes are counted than the size
    // read at the start, the fraction is capped at 1.
    const float fraction = s_copy.size ? float(double(done) / double(s_copy.size)) : 0.0f;
    char text[300];
    std::snprintf(text, sizeof text, "%s %s", s_copy.toImage ? "Copying in" : "Copying out",
                  s_copy.name.c_str());
    ImGui::TextUnformatted(text);
    ImGui::ProgressBar(std::min(fraction, 1.0f), ImVec2(-1, 0));
}

} // namespace

ZocFileBrowser& ZocVirtualDiskDialog::HostBrowser() {
    return mHostFileDlg;
}

ZocFileBrowser& ZocVirtualDiskDialog::ImageBrowser() {
    return mVDiskFileDlg;
}

bool ZocVirtualDiskDialog::IsCopying() {
    return s_copy.running;
}

void ZocVirtualDiskDialog::WaitCopy() {
    if (s_copy.worker.joinable())
        s_copy.worker.join();
    // After the join the worker has cleared running, so the lists are reread; the image list is
    // reread only when the image is open.
    if (!s_copy.running) {
        // The lists show what the copy left behind.
        mHostFileDlg.Refresh();
        if (ZocHostDiskImage::IsOpened())
            mVDiskFileDlg.Refresh();
    }
}

bool ZocVirtualDiskDialog::StartCopy(bool toImage) {
    if (s_copy.running || !ZocHostDiskImage::IsOpened())
        return false;
    // Assigning to a joinable std::thread calls std::terminate, so a finished worker is joined
    // first.
    if (s_copy.worker.joinable())
        s_copy.worker.join();
    ZocFileBrowser& from = toImage ? mHostFileDlg : mVDiskFileDlg;
    ZocFileBrowser& to = toImage ? mVDiskFileDlg : mHostFileDlg;
    const std::string name = from.GetCurrentFileName();
    if (name.empty())
        return false;
    const std::string source = from.Join(name), destination = to.Join(name);
    uint64_t size = 0;
    int64_t modified = 0;
    // If the info cannot be read, size stays 0 and the progress display stays at 0.
    from.GetFileSystem()->GetFileInfo(source, size, modified);
    s_copy.toImage = toImage;
    s_copy.size = size;
    s_copy.name = name;
    // The counter and the flag are set before the thread starts, so the next frame already shows
    // the bar at 0.
    ZocFileSystemOnFatFs::s_copiedBytes = 0;
    s_copy.running = true;
    // The worker holds its own shared_ptr to the image file system and copies the paths into its
    // lambda, so it does not touch the browsers while it runs.
    std::shared_ptr<ZotFileSystemI> image = mVDiskFileDlg.GetFileSystem();
    // Both directions go through the image's file system: copying in reads the host path, and
    // copying out writes the host path.
    s_copy.worker = std::thread([image, toImage, source, destination] {
        if (toImage)
            image->CopyFileToHere(source, destination);
        else
            image->CopyFileFromHere(source, destination);
        // The only place that clears running; the main thread joins the worker in a later frame.
        s_copy.running = false;
    });
    return true;
}

void ZocVirtualDiskDialog::ShowDialog() {
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The size is given in text lines, so the dialog scales with the font.
    ZocUi::ModalDialog::Create(kTitle, nullptr,
                               ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings,
                               ImVec2(40 * line, 20 * line), ShowDialogContents, OnClose);
}

bool ZocVirtualDiskDialog::ShowDialogContents(bool firstFrame) {
    ImGuiStyle& style = ImGui::GetStyle();
    if (firstFrame) {
        // On the first frame the usable width leaves room for frame padding, the column is two
        // text lines wide and the panels split the rest evenly. Example: 816 available with
        // padding 4 gives 800; a line height of 15 makes the column 30 and the host panel (800 -
        // 30) / 2 = 385.
        mWidth[0] = ImGui::GetContentRegionAvail().x - 4 * style.FramePadding.x;
        mWidth[3] = 2 * ImGui::GetTextLineHeight();
        mWidth[1] = (mWidth[0] - mWidth[3]) / 2;
        const std::string& last = ZocSettings::Instance().vDisk.lastHostFolder;
        // A remembered folder that no longer opens falls back to the home folder.
        if (last.empty() || !mHostFileDlg.GotoDirectory(last))
            mHostFileDlg.Open(ZocUtils::Os::GetHomeFolder());
        mVDiskFileDlg.SetFileSystem(ZocHostFileSystem::GetInstance());
        // The host side opens the image only while the device does not hold it, and the list opens
        // only if that succeeded.
        if (!ZocVirtualDisk::Tovi::IsMounted())
            (void)ZocHostDiskImage::ForceOpen();
        if (ZocHostDiskImage::IsOpened())
            mVDiskFileDlg.Open("/");
        // Seeds the mount state so that the check below sees no change on the first frame.
        s_wasMounted = ZocVirtualDisk::Tovi::IsMounted();
    }
    // The worker has ended but has not been joined yet.
    if (!s_copy.running && s_copy.worker.joinable())
        WaitCopy(); // the copy just ended
    // The Tovi let go of the image without the Unmount button (ejected when
    // the Tovi went away): this side takes it back, as after that button.
    const bool mounted = ZocVirtualDisk::Tovi::IsMounted();
    if (s_wasMounted && !mounted && !ZocHostDiskImage::IsOpened()) {
        if (ZocHostDiskImage::ForceOpen())
            mVDiskFileDlg.Open("/");
    }
    s_wasMounted = mounted;
    mWidth[2] = mWidth[0] - mWidth[1] - mWidth[3];
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    // While a copy runs, room for the progress text and bar is reserved below the panels.
    const float height = ImGui::GetContentRegionAvail().y - (s_copy.running ? 2 * rowHeight : 0.0f);
    // Leaves room in the panel for its title and for the rows of buttons under the list.
    const float listHeight = height - 3 * rowHeight - ImGui::GetTextLineHeightWithSpacing();

    ImGui::BeginChild("Host Computer", ImVec2(mWidth[1], height), true);
    ImGui::TextUnformatted("Host Computer");
    ImGui::BeginChild("Host Computer's File List", ImVec2(0, listHeight), false);
    mHostFileDlg.Display();
    ImGui::EndChild();
    ImGui::Separator();
    ShowFileListOpsButtons("host", mHostFileDlg, !s_copy.running);
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("ControlPanel", ImVec2(mWidth[3], height), false);
    // The upper splitter fills the space above the copy buttons so that they sit centred, and the
    // lower one takes what is left. Each is at least 1 pixel high, because ImGui does not accept
    // an InvisibleButton of zero size.
    const float buttonsTop = (height - s_buttonsHeight) / 2;
    Splitter("##splitterTop", ImVec2(mWidth[3], std::max(1.0f, buttonsTop)));
    const float before = ImGui::GetCursorPosY();
    CopyButton(true);
    CopyButton(false);
    // The height is measured here for centring in the next frame.
    s_buttonsHeight = ImGui::GetCursorPosY() - before;
    Splitter("##splitterBottom", ImVec2(mWidth[3], std::max(1.0f, ImGui::GetContentRegionAvail().y)));
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("Virtual Disk", ImVec2(0, height), true);
    ImGui::TextUnformatted("Virtual Disk");
    const bool open = ImageOpen();
    ImGui::BeginChild("Virtual Disk File List", ImVec2(0, listHeight), false);
    // Without an open image the list is still drawn, but greyed out.
    if (!open)
        ImGui::BeginDisabled();
    mVDiskFileDlg.Display();
    if (!open)
        ImGui::EndDisabled();
    ImGui::EndChild();
    ImGui::Separator();
    ShowFileListOpsButtons("vDisk", mVDiskFileDlg, open);
    MountButton();
    ImGui::EndChild();
    CopyProgress();
    return true;
}

void ZocVirtualDiskDialog::OnClose() {
    // The copy must end before the image is closed under it; the host folder is saved for the next
    // opening.
    WaitCopy();
    ZocHostDiskImage::Close();
    ZocSettings::Instance().vDisk.lastHostFolder = mHostFileDlg.GetCurrentPath();
}
