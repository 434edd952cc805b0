/*
 * Tests for the pieces of ZocSettingsWindow that can be checked without the full app. They cover
 * the font-scale index, what is sent when the dialog closes, resolution labels and notices, Tovi
 * selection, and hotkey recording and editing. The fixture replaces the window's Io hooks with
 * lambdas: these record each ToviConfig, legacy-mode flag and font scale the window would send,
 * and they answer connection and key state from the fixture's fields. Settings are reset around
 * each test, and the saved Io, the dialog queue and the hotkey-editing flag are restored in
 * TearDown.
 */
#include "ui/ZocSettingsWindow.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "ui/GuiFixture.h"
#include "ui/ZocModalDialog.h"

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

namespace {
using Window = ZocSettingsWindow;
using Hotkey = ZocSettings::Hotkey;

class SettingsWindowTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        ZocSettings::ResetForTesting();
        // The real hooks are copied before being overwritten so TearDown can put them back.
        saved = Window::GetIo();
        Window::Io& io = Window::GetIo();
        io.isConnected = [this] { return connected; };
        io.sendToviConfig = [this](const ZoMsg::Body::ToviConfig& c) { configs.push_back(c); };
        io.sendKeyboardLegacyMode = [this](bool legacy) { legacyModes.push_back(legacy); };
        io.fontScaleChanged = [this](float scale) { terminalScales.push_back(scale); };
        // Hotkey tests set the held keys by assigning `down`; a scancode counts as pressed only if
        // it is in the set.
        io.isKeyDown = [this](int scancode) { return down.count(scancode) > 0; };
        // The Device part keeps its selected Tovi between calls, so it is reset here; the
        // selection test resets it again mid-test.
        Window::Device::Reset();
    }
    void TearDown() override {
        Window::GetIo() = saved;
        ZocUi::ModalDialog::Clear();
        ZocSettings::ResetForTesting();
        // Hotkeys::Edit raises this global flag, and nothing in these tests lowers it again.
        ZocGlobals::hotkeyEditing = false;
        GuiFixture::TearDown();
    }
    // Opens the dialog, draws a frame, closes it through its closing step.
    void OpenAndClose(const std::function<void()>& whileOpen) {
        // No frame runs between opening and closing: the settings dialog stays queued as pending,
        // which the reconnect test counts. The closing step alone applies what whileOpen changed.
        Window::ShowDialog();
        whileOpen();
        Window::OnDialogClosing();
    }
    // Shows a tab's contents inside a window for one frame.
    template <typename Show> void DrawTab(Show show) {
        Frame([&] {
            ImGui::Begin("tab");
            show();
            ImGui::End();
        });
    }

    // The Io hooks as they were before SetUp, restored in TearDown.
    Window::Io saved;
    // What the isConnected hook reports; the tests toggle it to cover both cases.
    bool connected = true;
    // Every ToviConfig the window sent, oldest first.
    std::vector<ZoMsg::Body::ToviConfig> configs;
    std::vector<bool> legacyModes;
    // Every scale passed to the fontScaleChanged hook.
    std::vector<float> terminalScales;
    // Scancodes the isKeyDown hook reports as held.
    std::set<int> down;
};

TEST_F(SettingsWindowTest, FontScaleIndexIsClampedAndAppliedEverywhere) {
    struct Case {
        int stored, index;
    } cases[] = {{-5, 0}, {0, 0}, {8, 0}, {10, 1}, {12, 2}, {14, 3}, {16, 4}, {17, 4}, {1000, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(Window::General::FontScaleIndex(c.stored), c.index) << c.stored;

    // Index 3 stores 14, sets the GUI's global scale to 1.4, and calls the terminal hook once with
    // the same 1.4.
    Window::General::SetFontScaleIndex(3);
    EXPECT_EQ(ZocSettings::Instance().appearance.fontScale10, 14);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.4f);
    ASSERT_EQ(terminalScales.size(), 1u);
    EXPECT_FLOAT_EQ(terminalScales[0], 1.4f);
    // An index past the end is clamped to the last offer, 16.
    Window::General::SetFontScaleIndex(9);
    EXPECT_EQ(ZocSettings::Instance().appearance.fontScale10, 16);

    // A settings file with a scale no one offers loads as the nearest offer.
    struct Loaded {
        int stored, kept;
    } loaded[] = {{0, 8}, {-3, 8}, {9, 8}, {13, 12}, {16, 16}, {40, 16}};
    for (const Loaded& l : loaded) {
        ZocSettings s;
        ASSERT_TRUE(s.LoadFromText(R"({"settings": {"appearance": {"fontScale10": )" +
                                   std::to_string(l.stored) + "}}}"));
        EXPECT_EQ(s.appearance.fontScale10, l.kept) << l.stored;
    }
}

// The config is sent only while connected, and then when legacy mode ends up on or has changed.
// Off to off sends nothing. The title is marked dirty in every case.
TEST_F(SettingsWindowTest, ToviConfigIsSentWhenLegacyKeyboardIsOnOrWasChanged) {
    struct Case {
        bool before, after, connected, sent;
    } cases[] = {
        {false, false, true, false}, {true, true, true, true},    {false, true, true, true},
        {true, false, true, true},   {true, false, false, false}, {false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " connected " << c.connected);
        configs.clear();
        connected = c.connected;
        ZocSettings::Instance().toviConfig.forceKeyboardInLegacyMode = c.before;
        OpenAndClose([&] { ZocSettings::Instance().toviConfig.forceKeyboardInLegacyMode = c.after; });
        ASSERT_EQ(configs.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // The config carries the flag as 1 or 0, and it is the value after editing.
            EXPECT_EQ(configs[0].forceKeyboardInLegacyMode, c.after ? 1 : 0);
        }
        EXPECT_TRUE(ZocGlobals::titleDirty);
        // Each close leaves the settings dialog queued, so it is cleared before the next case.
        ZocUi::ModalDialog::Clear();
    }
}

TEST_F(SettingsWindowTest, ReconnectNoticeOnlyAfterAResolutionChangeWhileConnected) {
    struct Case {
        bool change, connected;
        size_t notices;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        ZocUi::ModalDialog::Clear();
        connected = c.connected;
        OpenAndClose([&] {
            if (c.change)
                Window::Device::SetFrameSize(1280, 720);
        });
        // Closing the dialog clears the changed-resolution flag in every case.
        EXPECT_FALSE(Window::IsFrameSizeChanged());
        // The settings dialog itself and, maybe, the notice are queued.
        EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), 1u + c.notices);
    }
    // The size chosen in the first case is kept in the settings.
    EXPECT_EQ(ZocSettings::Instance().device.video.frameWidth, 1280);
    EXPECT_EQ(ZocSettings::Instance().device.video.frameHeight, 720);
}

TEST_F(SettingsWindowTest, ResolutionLabelsFollowTheChosenList) {
    auto& video = ZocSettings::Instance().device.video;
    struct Case {
        int width, height;
        bool with5x4;
        const char* label;
    } cases[] = {
        {1920, 1080, false, "1920 x 1080"}, {1280, 1024, false, ""}, {1280, 1024, true, "1280 x 1024"},
        {640, 480, true, "640 x 480"},      {1366, 768, false, ""},  {3840, 2160, true, ""},
    };
    for (const Case& c : cases) {
        video.frameWidth = c.width;
        video.frameHeight = c.height;
        video.show5x4RatioResolution = c.with5x4;
        EXPECT_STREQ(Window::Device::FrameSizeLabel(), c.label) << c.width << "x" << c.height;
    }
}

TEST_F(SettingsWindowTest, SyncTargetResolutionNeedsAvFirmware17) {
    struct Case {
        const char* id;
        bool shown;
    } cases[] = {
        {"0123456717", true},  {"0123456720", true}, {"01234567a0", true},   {"0123456716", false},
        {"0123456709", false}, {"012345671", false}, {"01234567177", false}, {"", false},
    };
    for (const Case& c : cases) {
        // A list holding a single Tovi with only its id set.
        ZocToviDeviceInfo::ToviInfoList list(1);
        list[0].id = c.id;
        EXPECT_EQ(Window::Device::CanSyncTargetResolution(list), c.shown) << c.id;
    }
}

TEST_F(SettingsWindowTest, ToviSelectionAndFriendlyNames) {
    ZocToviDeviceInfo::ToviInfoList list(2);
    list[0].id = "aaaaaaaa17";
    list[0].name = "Tovi aaaaaaaa17";
    list[1].id = "bbbbbbbb17";
    list[1].name = "Tovi bbbbbbbb17";
    auto& s = ZocSettings::Instance();

    // One Tovi and no names: no field; two Tovis or a stored name: a field.
    EXPECT_FALSE(Window::Device::ShowsFriendlyName(1));
    EXPECT_TRUE(Window::Device::ShowsFriendlyName(2));
    s.device.tovi.names["x"] = "y";
    EXPECT_TRUE(Window::Device::ShowsFriendlyName(1));
    s.appearance.mainWindow.toviNameInTitle = false;
    EXPECT_FALSE(Window::Device::ShowsFriendlyName(2));
    s.appearance.mainWindow.toviNameInTitle = true;

    // With a stored id the box shows that Tovi; choosing another stores it.
    s.device.tovi.id = "bbbbbbbb17";
    // The box must be drawn inside a window during a frame; drawing it takes the stored id as the
    // selection.
    DrawTab([&] { Window::Device::ShowToviSelectionBox(list); });
    EXPECT_EQ(Window::Device::GetSelected(), "bbbbbbbb17");
    s.device.comm.hardwareFlowControl = false;
    connected = false;
    ZocGlobals::titleDirty = false;
    // Flow control, connection and the title flag are first set so that selecting shows its
    // effects. Selecting stores the id, turns hardware flow control on and marks the title dirty.
    Window::Device::SelectTovi(list[0]);
    EXPECT_EQ(s.device.tovi.id, "aaaaaaaa17");
    EXPECT_TRUE(s.device.comm.hardwareFlowControl);
    EXPECT_TRUE(ZocGlobals::titleDirty);

    // Without a stored id the first listed Tovi is shown.
    Window::Device::Reset();
    s.device.tovi.id.clear();
    DrawTab([&] { Window::Device::ShowToviSelectionBox(list); });
    EXPECT_EQ(Window::Device::GetSelected(), "aaaaaaaa17");
}

// Each step is one set of held keys passed to UpdateFromKeyboard. The chord with the most keys
// seen is what remains after all keys are released. Among held letters the lowest scancode is
// taken, so B beats Z. A key with no modifier is invalid, and so are modifiers with no recordable
// key. F5 is never recorded, leaving the scancode 0.
TEST_F(SettingsWindowTest, HotkeyRecordingKeepsTheFullestChord) {
    const int K = SDL_SCANCODE_K, LCTRL = SDL_SCANCODE_LCTRL, RSHIFT = SDL_SCANCODE_RSHIFT;
    struct Case {
        const char* name;
        std::vector<std::set<int>> steps;
        int scanCode;
        bool ctrl, shift, alt, gui;
        bool invalid;
    } cases[] = {
        {"ctrl shift k, k released first",
         {{LCTRL}, {LCTRL, RSHIFT}, {LCTRL, RSHIFT, K}, {LCTRL, RSHIFT}, {LCTRL}, {}},
         K,
         true,
         true,
         false,
         false,
         false},
        {"modifiers released first", {{LCTRL, K}, {K}, {}}, K, true, false, false, false, false},
        {"a single key", {{K}, {}}, K, false, false, false, false, true},
        {"four keys",
         {{LCTRL, RSHIFT, SDL_SCANCODE_LALT, SDL_SCANCODE_RGUI}, {}},
         0,
         true,
         true,
         true,
         true,
         true},
        {"lowest letter wins",
         {{LCTRL, SDL_SCANCODE_Z, SDL_SCANCODE_B}, {}},
         SDL_SCANCODE_B,
         true,
         false,
         false,
         false,
         false},
        {"keys outside A-Z 0-9 are not recorded",
         {{LCTRL, SDL_SCANCODE_F5}, {}},
         0,
         true,
         false,
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hotkey hotkey;
        hotkey.id = Hotkey::FullScreen;
        // Recording keeps state between calls, so it is cleared before each case.
        Window::Hotkeys::ResetRecording();
        for (const auto& held : c.steps) {
            down = held;
            Window::Hotkeys::UpdateFromKeyboard(hotkey);
        }
        EXPECT_EQ(hotkey.scanCode, c.scanCode);
        EXPECT_EQ(hotkey.ctrl, c.ctrl);
        EXPECT_EQ(hotkey.shift, c.shift);
        EXPECT_EQ(hotkey.alt, c.alt);
        EXPECT_EQ(hotkey.gui, c.gui);
        EXPECT_EQ(Window::Hotkeys::IsInvalid(hotkey), c.invalid);
    }
}

TEST_F(SettingsWindowTest, HotkeyEditorRefusesConflictsAndDeactivates) {
    auto& s = ZocSettings::Instance();
    Hotkey* fullScreen = s.FindHotkey(Hotkey::FullScreen);
    Hotkey* paste = s.FindHotkey(Hotkey::PasteText);
    ASSERT_TRUE(fullScreen && paste);
    const Hotkey pasteBefore = *paste;

    // Editing raises the global flag and remembers which hotkey is being edited. Changes go to a
    // working copy until Accept.
    Window::Hotkeys::Edit(Hotkey::FullScreen);
    EXPECT_TRUE(ZocGlobals::hotkeyEditing);
    EXPECT_EQ(Window::Hotkeys::EditedId(), int(Hotkey::FullScreen));
    // Taking the paste hotkey's chord is a conflict; OK changes nothing.
    Hotkey& working = Window::Hotkeys::WorkingCopy();
    working = *fullScreen;
    working.scanCode = pasteBefore.scanCode;
    working.ctrl = pasteBefore.ctrl;
    working.shift = pasteBefore.shift;
    working.alt = pasteBefore.alt;
    working.gui = pasteBefore.gui;
    // A chord held by another hotkey counts as used, so Accept leaves the stored hotkey as it was.
    EXPECT_TRUE(Window::Hotkeys::IsHotkeyAlreadyUsed(working));
    const Hotkey fullBefore = *fullScreen;
    Window::Hotkeys::Accept();
    EXPECT_EQ(fullScreen->scanCode, fullBefore.scanCode);
    EXPECT_EQ(fullScreen->PackModifiers(), fullBefore.PackModifiers());
    // Ctrl+Alt+J could never act: Ctrl+Alt alone releases capture first.
    working.scanCode = SDL_SCANCODE_J;
    working.ctrl = true;
    working.shift = false;
    working.alt = true;
    working.gui = false;
    // Ctrl+Alt+J is refused as used even though no hotkey holds it.
    EXPECT_TRUE(Window::Hotkeys::IsHotkeyAlreadyUsed(working));
    // A free chord is taken.
    working.alt = false;
    working.shift = true;
    EXPECT_FALSE(Window::Hotkeys::IsHotkeyAlreadyUsed(working));
    Window::Hotkeys::Accept();
    EXPECT_EQ(fullScreen->scanCode, SDL_SCANCODE_J);
    EXPECT_TRUE(fullScreen->ctrl && fullScreen->shift && !fullScreen->alt && !fullScreen->gui);
    // Accept copies the chord but keeps the edited hotkey's id.
    EXPECT_EQ(fullScreen->id, Hotkey::FullScreen);
    // Deactivate clears it.
    Window::Hotkeys::Deactivate();
    // Deactivate clears the stored hotkey's key and all four modifiers.
    EXPECT_EQ(fullScreen->scanCode, 0);
    EXPECT_EQ(fullScreen->PackModifiers(), 0u);

    // The editor's frames run with the keyboard state; closing clears the flag.
    for (int i = 0; i < 3; ++i)
        Frame([] { ZocUi::ModalDialog::Refresh(); });
    // The editor queued its own modal dialog, which is shown after a few refresh frames.
    EXPECT_EQ(ZocUi::ModalDialog::GetShownCount(), 1u);
    ZocUi::ModalDialog::Clear();
}

TEST_F(SettingsWindowTest, EveryTabDraws) {
    // The Tovi info gets a firmware version while the tabs draw. It is emptied again at the end so
    // later tests see empty info.
    ZocGlobals::toviInfo.Update([](ZoMsg::Body::ToviInfo& info) {
        info.firmwareVersionMajor = 1;
        info.firmwareVersionMinor = 24;
    });
    DrawTab(&Window::General::ShowTab);
    DrawTab(&Window::Device::ShowTab);
    DrawTab(&Window::Macros::ShowTab);
    DrawTab(&Window::Hotkeys::ShowTab);
    DrawTab(&Window::Folders::ShowTab);
    DrawTab(&Window::Toolbar::ShowTab);
    // After every tab is drawn alone, the whole settings dialog goes through the dialog queue and
    // must be shown once.
    Window::ShowDialog();
    for (int i = 0; i < 3; ++i)
        Frame([] { ZocUi::ModalDialog::Refresh(); });
    EXPECT_EQ(ZocUi::ModalDialog::GetShownCount(), 1u);
    ZocGlobals::toviInfo.Set({});
}

} // namespace
