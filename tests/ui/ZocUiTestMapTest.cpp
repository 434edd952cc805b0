#include "ui/ZocUiTestMap.h"

#include "GuiFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
class UiTestMapTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        char dir[] = "/tmp/zt-ui-map-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mDir = dir;
        mPath = (mDir / "map").string();
        ZocUiTestMap::SetPath(mPath);
    }
    void TearDown() override {
        ZocUiTestMap::SetPath("");
        GuiFixture::TearDown();
        fs::remove_all(mDir);
    }
    // One frame with a window holding one button per label, then EndFrame.
    void FrameWith(const std::vector<std::pair<std::string, std::string>>& buttons) {
        Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(100, 50));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar);
            for (const auto& [label, name] : buttons) {
                ImGui::Button(label.c_str());
                ZocUiTestMap::Mark(name);
            }
            ImGui::End();
        });
        ZocUiTestMap::EndFrame();
    }
    std::string Read() {
        std::ifstream in(mPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path mDir;
    std::string mPath;
};
} // namespace

TEST_F(UiTestMapTest, NamesPositionsAndRewritesOnlyOnChange) {
    // Names lose their id part and padding; tabs and line ends cannot split a line.
    FrameWith({{" Yes ##1", " Yes ##1"}, {"a", "with\ttab\nand line"}});
    const std::string first = Read();
    EXPECT_NE(first.find("Yes\t"), std::string::npos) << first;
    EXPECT_NE(first.find("with tab and line\t"), std::string::npos) << first;
    // Inside the window: x from its position, width and height of a button, enabled.
    std::istringstream line(first.substr(first.find("Yes\t") + 4));
    int x, y, w, h, enabled;
    ASSERT_TRUE(line >> x >> y >> w >> h >> enabled);
    EXPECT_GE(x, 100);
    EXPECT_GE(y, 50);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_EQ(enabled, 1);

    // The same frame again leaves the file alone; a change replaces it whole.
    struct stat before {};
    ASSERT_EQ(stat(mPath.c_str(), &before), 0);
    fs::remove(mPath);
    FrameWith({{" Yes ##1", " Yes ##1"}, {"a", "with\ttab\nand line"}});
    EXPECT_FALSE(fs::exists(mPath)) << "rewritten without a change";
    FrameWith({{"b", "only"}});
    EXPECT_EQ(Read().substr(0, 5), "only\t");
    EXPECT_FALSE(fs::exists(mPath + ".tmp"));

    // Off: nothing is kept or written.
    ZocUiTestMap::SetPath("");
    fs::remove(mPath);
    FrameWith({{"c", "off"}});
    EXPECT_FALSE(fs::exists(mPath));
    EXPECT_TRUE(ZocUiTestMap::PendingText().empty());
}
