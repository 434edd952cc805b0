// The file-sharing dialog driven by clicks on a window-less GUI context: the
// controls are found through the control map, the mouse is moved and pressed
// through the GUI's input, the image is checked through its file system.
#include "ui/ZocVirtualDiskDialog.h"

#include "GuiFixture.h"
#include "app/AppTestLog.h"
#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "ui/ZocFileBrowser.h"
#include "ui/ZocModalDialog.h"
#include "ui/ZocUiTestMap.h"
#include "vdisk/ZocHostDiskImage.h"
#include "vdisk/ZocHostFileSystem.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
class VirtualDiskDialogTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        char dir[] = "/tmp/zt-vdisk-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mDir = dir;
        fs::create_directories(mDir / "host");
        savedSettings = ZocSettings::Instance();
        savedPath = ZocHostDiskImage::s_filePath;
        ZocHostDiskImage::s_filePath = (mDir / "vdisk.img").string();
        ZocSettings::Instance().vDisk.lastHostFolder = (mDir / "host").string();
        ZocUiTestMap::SetPath((mDir / "map").string());
    }
    void TearDown() override {
        ZocUi::ModalDialog::Clear();
        ZocVirtualDiskDialog::OnClose();
        ZocUiTestMap::SetPath("");
        ZocHostDiskImage::s_filePath = savedPath;
        ZocSettings::Instance() = savedSettings;
        GuiFixture::TearDown();
        fs::remove_all(mDir);
    }

    // One frame of every dialog; keeps the frame's control map.
    void Step() {
        Frame([] { ZocUi::ModalDialog::Refresh(); });
        mMap = ZocUiTestMap::PendingText();
        ZocUiTestMap::EndFrame();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            Step();
    }
    // The control's rectangle and enabled state from the last frame.
    bool Find(const std::string& name, ImVec2& centre, bool& enabled) {
        std::istringstream lines(mMap);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string key;
            int x, y, w, h, e;
            if (std::getline(fields, key, '\t') && key == name && (fields >> x >> y >> w >> h >> e)) {
                centre = ImVec2(float(x + w / 2), float(y + h / 2));
                enabled = e != 0;
                return true;
            }
        }
        return false;
    }
    bool Shown(const std::string& name) {
        ImVec2 c;
        bool e;
        return Find(name, c, e);
    }
    bool Enabled(const std::string& name) {
        ImVec2 c;
        bool e = false;
        return Find(name, c, e) && e;
    }
    // A press and release over the control, as a mouse gives them.
    void Click(const std::string& name) {
        ImVec2 centre;
        bool enabled;
        ASSERT_TRUE(Find(name, centre, enabled)) << name << " not drawn; map:\n" << mMap;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = centre;
        Step();
        io.MouseDown[0] = true;
        Step();
        io.MouseDown[0] = false;
        Steps(3);
    }
    void WaitCopy() {
        ZocVirtualDiskDialog::WaitCopy();
        Steps(2);
    }
    void WriteHost(const std::string& name, const std::string& text) {
        std::ofstream(mDir / "host" / name) << text;
    }
    std::string ReadImage(const std::string& path) {
        auto image = ZocHostFileSystem::GetInstance();
        const fs::path out = mDir / "out";
        fs::remove(out);
        if (!image->CopyFileFromHere(path, out.string()))
            return "<missing>";
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void OpenDialog() {
        // As the action runs it: inside a frame (the size is in text lines).
        Frame([] { ZocVirtualDiskDialog::ShowDialog(); });
        Steps(3);
        ASSERT_TRUE(Shown("window/File Sharing (Experimental)")) << mMap;
    }

    fs::path mDir;
    std::string mMap;
    ZocSettings savedSettings;
    std::string savedPath;
};
} // namespace

TEST_F(VirtualDiskDialogTest, CopyAcrossAsksBeforeOverwritingAndNoKeepsTheImage) {
    WriteHost("note.txt", "first");
    OpenDialog();
    // Nothing selected: nothing to copy.
    EXPECT_FALSE(Enabled(">>"));
    Click("HostFileDialog/note.txt");
    ASSERT_TRUE(Enabled(">>"));
    Click(">>");
    WaitCopy();
    EXPECT_EQ(ReadImage("/note.txt"), "first");
    ASSERT_TRUE(Shown("VDiskFileDialog/note.txt"));

    // The same name again: a question; "No" leaves the image's copy alone,
    // "Yes" replaces it.
    WriteHost("note.txt", "second");
    Click(">>");
    ASSERT_TRUE(Shown("window/Confirm Overwrite")) << mMap;
    EXPECT_FALSE(ZocVirtualDiskDialog::IsCopying());
    Click("No");
    WaitCopy();
    EXPECT_FALSE(Shown("window/Confirm Overwrite"));
    EXPECT_EQ(ReadImage("/note.txt"), "first");
    Click(">>");
    Click("Yes");
    WaitCopy();
    EXPECT_EQ(ReadImage("/note.txt"), "second");

    // Out of the image into the host folder: the same question there.
    Click("VDiskFileDialog/note.txt");
    Click("<<");
    ASSERT_TRUE(Shown("window/Confirm Overwrite"));
    WriteHost("note.txt", "host's own");
    Click("No");
    WaitCopy();
    std::ifstream in(mDir / "host" / "note.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "host's own");
}

TEST_F(VirtualDiskDialogTest, FolderOperationsInTheImage) {
    OpenDialog();
    // A new folder by name.
    EXPECT_FALSE(Enabled("vDisk/delete folder")); // the root is never removable
    Click("vDisk/new folder");
    ASSERT_TRUE(Shown("window/New Directory Name")) << mMap;
    EXPECT_FALSE(Enabled("Yes")); // no name yet
    Click("folder name");
    for (const char c : std::string("Docs"))
        ImGui::GetIO().AddInputCharacter(c);
    Steps(2);
    Click("Yes");
    ASSERT_TRUE(Shown("VDiskFileDialog/[Docs]")) << mMap;

    // Opened (double click), a file copied in: not removable while it holds one.
    ImVec2 centre;
    bool enabled;
    ASSERT_TRUE(Find("VDiskFileDialog/[Docs]", centre, enabled));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre;
    Step();
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        Step();
        io.MouseDown[0] = false;
        Step();
    }
    Steps(2);
    EXPECT_EQ(ZocVirtualDiskDialog::ImageBrowser().GetCurrentPath(), "/Docs");
    EXPECT_TRUE(Enabled("vDisk/delete folder"));
    WriteHost("inside.txt", "x");
    ZocVirtualDiskDialog::HostBrowser().Refresh();
    Steps(1);
    Click("HostFileDialog/inside.txt");
    Click(">>");
    WaitCopy();
    EXPECT_FALSE(Enabled("vDisk/delete folder"));

    // The file deleted after confirming; then the empty folder, which
    // returns the browser to its parent.
    Click("VDiskFileDialog/inside.txt");
    Click("vDisk/delete file");
    ASSERT_TRUE(Shown("window/Confirm Deletion"));
    Click("Yes");
    EXPECT_EQ(ReadImage("/Docs/inside.txt"), "<missing>");
    ASSERT_TRUE(Enabled("vDisk/delete folder"));
    Click("vDisk/delete folder");
    Click("Yes");
    EXPECT_EQ(ZocVirtualDiskDialog::ImageBrowser().GetCurrentPath(), "/");
    EXPECT_FALSE(Shown("VDiskFileDialog/[Docs]"));
}

TEST_F(VirtualDiskDialogTest, HostSideStartsAtHomeAndMountWantsATovi) {
    TempFolder home;
    ScopedEnv homeEnv("HOME", home.Path());
    ZocSettings::Instance().vDisk.lastHostFolder.clear();
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        ZocGlobals::toviConnected = connected;
        OpenDialog();
        EXPECT_EQ(ZocVirtualDiskDialog::HostBrowser().GetCurrentPath(), home.Path());
        ASSERT_TRUE(Shown("Mount to Target"));
        EXPECT_EQ(Enabled("Mount to Target"), connected);
        ZocUi::ModalDialog::Clear();
        ZocVirtualDiskDialog::OnClose();
        ZocSettings::Instance().vDisk.lastHostFolder.clear();
    }
    ZocGlobals::toviConnected = false;
}

// The splitter follows the pointer one to one from both of its halves, and
// stops at its limit: coming back from beyond it moves nothing while the
// pointer is still beyond.
TEST_F(VirtualDiskDialogTest, SplitterFollowsThePointerWithinItsLimits) {
    ImGui::GetIO().FontGlobalScale = 2.0f; // a dialog wide enough to drag in
    OpenDialog();
    for (const char* splitter : {"splitterTop", "splitterBottom"}) {
        SCOPED_TRACE(splitter);
        ImVec2 grip, copy;
        bool enabled;
        ASSERT_TRUE(Find(splitter, grip, enabled)) << mMap;
        ASSERT_TRUE(Find(">>", copy, enabled));
        const float start = copy.x;
        ImGuiIO& io = ImGui::GetIO();
        auto dragTo = [&](float x) {
            io.MousePos.x = x;
            Steps(2);
            EXPECT_TRUE(Find(">>", copy, enabled));
            return copy.x - start;
        };
        io.MousePos = grip;
        Step();
        io.MouseDown[0] = true;
        Step();
        EXPECT_NEAR(dragTo(grip.x + 40.0f), 40.0f, 1.5f);
        EXPECT_NEAR(dragTo(grip.x + 100.0f), 100.0f, 1.5f);
        const float limit = dragTo(grip.x + 2100.0f);
        EXPECT_GT(limit, 100.0f);
        EXPECT_LT(limit, 2000.0f);
        EXPECT_NEAR(dragTo(grip.x + 2000.0f), limit, 1.5f);
        EXPECT_NEAR(dragTo(grip.x), 0.0f, 1.5f);
        io.MouseDown[0] = false;
        Steps(2);
    }
}
