#include "ui/ZocFileBrowser.h"

#include "app/AppTestLog.h"
#include "ui/GuiFixture.h"
#include "ui/ZocUiTestMap.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace {

class FileBrowserTest : public GuiFixture {
protected:
    void TearDown() override {
        ZocUiTestMap::SetPath("");
        GuiFixture::TearDown();
    }
    void Draw(ZocFileBrowser& browser) {
        Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("browser");
            browser.Display(0.0f, 300.0f);
            ImGui::End();
        });
    }
    // The middle of a marked entry, from the control map's pending text.
    ImVec2 Where(const std::string& name) {
        std::istringstream lines(ZocUiTestMap::PendingText());
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string key;
            std::getline(fields, key, '\t');
            int x, y, w, h;
            if (key == name && (fields >> x >> y >> w >> h))
                return ImVec2(float(x + w / 2), float(y + h / 2));
        }
        ADD_FAILURE() << "no " << name << " in " << ZocUiTestMap::PendingText();
        return ImVec2(0, 0);
    }
};

// A double click on a folder opens it (the folder pickers and the file
// sharing browsers rely on it); a single click does not.
TEST_F(FileBrowserTest, DoubleClickOpensAFolder) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File("sub"));
    ZocUiTestMap::SetPath(folder.File("map"));
    ZocFileBrowser browser("Picker");
    browser.SetFoldersOnly(true);
    browser.Open(folder.Path());
    ImGuiIO& io = ImGui::GetIO();
    Draw(browser);
    Draw(browser);
    io.MousePos = Where("Picker/[sub]");
    Draw(browser);
    for (bool down : {true, false})
        io.MouseDown[0] = down, Draw(browser);
    EXPECT_EQ(browser.GetCurrentPath(), folder.Path());
    for (bool down : {true, false})
        io.MouseDown[0] = down, Draw(browser);
    EXPECT_EQ(browser.GetCurrentPath(), folder.File("sub"));
}

// The firmware picker lists folders and ".ufw" files only, in any case.
TEST_F(FileBrowserTest, ExtensionFilterKeepsFoldersAndMatchingFiles) {
    TempFolder folder;
    std::filesystem::create_directory(folder.File("sub"));
    for (const char* name : {"a.ufw", "B.UFW", "c.bin", "ufw"})
        WriteTextFile(folder.File(name), "x");
    ZocFileBrowser browser("Picker");
    browser.SetExtensionFilter(".ufw");
    browser.Open(folder.Path());
    std::vector<std::string> names;
    for (const auto& e : browser.GetEntries())
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "B.UFW", "a.ufw"}));
}

} // namespace
