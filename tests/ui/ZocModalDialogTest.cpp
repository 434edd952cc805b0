/*
 * Tests for ZocUi::ModalDialog. Create and CreateTextBox queue a dialog as pending, from any
 * thread. Each Refresh frame turns pending dialogs into shown popups, stacked in creation order. A
 * shown dialog leaves when its open flag turns false, when its contents return false, or when the
 * text box sees a close key. The tests check the pending and shown counts and also the GUI's own
 * stack of open popups.
 */
#include "ui/ZocModalDialog.h"
#include "GuiFixture.h"
#include "app/AppTestLog.h"

#include <string>
#include <thread>

using ZocUi::ModalDialog;

namespace {
class ModalDialogTest : public GuiFixture {
protected:
    // The dialog queue sits behind static calls and outlives each test, so it is cleared here;
    // otherwise one test's dialogs would show up in the next.
    void TearDown() override {
        ModalDialog::Clear();
        GuiFixture::TearDown();
    }
    void Refresh() {
        // One GUI frame, with the dialog refresh run inside it, because popups can only be opened
        // and drawn between the frame's begin and end.
        Frame([] { ModalDialog::Refresh(); });
    }
    // The ids of the open popups, bottom to top.
    static std::vector<std::string> OpenPopupNames() {
        std::vector<std::string> names;
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // A popup entry can lack a window, for example when it was opened but not yet begun, so
        // "?" stands in for its name instead of dereferencing null.
        for (auto& popup : g.OpenPopupStack)
            names.push_back(popup.Window ? popup.Window->Name : "?");
        return names;
    }
};
} // namespace

TEST_F(ModalDialogTest, DialogsFromTwoThreadsAreStackedAndClosingTheTopRevealsTheOther) {
    bool firstOpen = true, secondOpen = true;
    std::string drawnFirst, drawnSecond;
    std::thread a([&] {
        ModalDialog::Create("First", &firstOpen, 0, ImVec2(0, 0), [&](bool) {
            drawnFirst = ImGui::GetCurrentWindow()->Name;
            return true;
        });
    });
    // Joining the first thread before the second starts fixes the creation order, which the
    // bottom-to-top order checked below depends on.
    a.join();
    std::thread b([&] {
        ModalDialog::Create("Second", &secondOpen, 0, ImVec2(0, 0), [&](bool) {
            drawnSecond = ImGui::GetCurrentWindow()->Name;
            return true;
        });
    });
    b.join();
    EXPECT_EQ(ModalDialog::GetPendingCount(), 2u);

    Refresh();
    Refresh();
    EXPECT_EQ(ModalDialog::GetShownCount(), 2u);
    EXPECT_EQ(ModalDialog::GetPendingCount(), 0u);
    auto popups = OpenPopupNames();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0], drawnFirst);
    EXPECT_EQ(popups[1], drawnSecond); // the later one on top
    // Each title gets a "##" suffix, so the popup ids stay unique while the visible title is
    // unchanged.
    EXPECT_NE(drawnFirst.find("First##"), std::string::npos);
    EXPECT_NE(drawnSecond.find("Second##"), std::string::npos);

    // Only the top dialog's flag is cleared; two frames later the one beneath is again the only
    // open popup.
    secondOpen = false; // as its close box does
    Refresh();
    Refresh();
    EXPECT_EQ(ModalDialog::GetShownCount(), 1u);
    popups = OpenPopupNames();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], drawnFirst);
}

TEST_F(ModalDialogTest, ContentsReturningFalseCloseAtOnceAndRunOnClosingOnce) {
    int frames = 0, closings = 0;
    bool firstFrameSeen = false;
    // A null open flag is allowed: the dialog then closes only through its contents returning
    // false.
    ModalDialog::Create(
        "Quick", nullptr, 0, ImVec2(0, 0),
        [&](bool firstFrame) {
            ++frames;
            firstFrameSeen = firstFrame;
            return false;
        },
        [&] { ++closings; });
    for (int i = 0; i < 4; ++i)
        Refresh();
    // Four frames ran, but the contents ran only once, as a first frame, and the closing callback
    // ran exactly once.
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(firstFrameSeen);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(ModalDialog::GetShownCount(), 0u);
    EXPECT_TRUE(OpenPopupNames().empty());
}

TEST_F(ModalDialogTest, FirstFrameIsReportedOnlyOnce) {
    std::vector<bool> seen;
    // The short overload takes no open flag, size or closing callback.
    ModalDialog::Create("Body", [&](bool firstFrame) {
        seen.push_back(firstFrame);
        return true;
    });
    for (int i = 0; i < 3; ++i)
        Refresh();
    // The flag is true only on the first frame the dialog is drawn.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false}));
}

TEST_F(ModalDialogTest, ClosedFlagOfAShownDialogRunsOnClosingOnceAndClosesItsPopup) {
    bool open = true;
    int closings = 0;
    ModalDialog::Create(
        "Flag", &open, 0, ImVec2(0, 0), [](bool) { return true; }, [&] { ++closings; });
    Refresh();
    ASSERT_EQ(OpenPopupNames().size(), 1u);
    open = false;
    for (int i = 0; i < 3; ++i)
        Refresh();
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(OpenPopupNames().empty());
    EXPECT_EQ(ModalDialog::GetShownCount(), 0u);
}

TEST_F(ModalDialogTest, DialogClosedBeforeItWasShownIsDroppedWithoutCallbacks) {
    // The flag is already false before the first Refresh, so the dialog is dropped while still
    // pending; neither callback runs, and both share one counter.
    bool open = false;
    int calls = 0;
    ModalDialog::Create(
        "Never", &open, 0, ImVec2(0, 0), [&](bool) { return ++calls, true; }, [&] { ++calls; });
    Refresh();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ModalDialog::GetShownCount(), 0u);
}

TEST_F(ModalDialogTest, TextBoxWritesTheValuesWithoutSeparatorsAndLogsThem) {
    AppTestLog log;
    ModalDialog::CreateTextBox("Values", "count: ", 42, ' ', 1.5);
    // The text is built and logged at creation, before any frame. The char ' ' is the only space
    // between 42 and 1.5, so the values are joined with no separator added.
    EXPECT_TRUE(log.Contains("UiModalDialog: Title: Values Contents: count: 42 1.5")) << log.Since();
    Refresh();
    EXPECT_EQ(ModalDialog::GetShownCount(), 1u);
    EXPECT_NE(OpenPopupNames().at(0).find("Values##"), std::string::npos);
}

TEST_F(ModalDialogTest, TextBoxClosesOnEscapeAndEnter) {
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiKey_ keys[] = {ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_KeyPadEnter};
    for (int i = 0; i < 3; ++i)
        io.KeyMap[keys[i]] = 40 + i;
    for (ImGuiKey_ key : keys) {
        SCOPED_TRACE(key);
        ModalDialog::CreateTextBox("Note", "text");
        // Two frames get the box shown. Then one frame has the key held and one has it released,
        // and the box must be gone after that.
        Refresh();
        Refresh();
        ASSERT_EQ(ModalDialog::GetShownCount(), 1u);
        io.KeysDown[io.KeyMap[key]] = true;
        Refresh();
        io.KeysDown[io.KeyMap[key]] = false;
        Refresh();
        EXPECT_EQ(ModalDialog::GetShownCount(), 0u);
        EXPECT_TRUE(OpenPopupNames().empty());
    }
}
