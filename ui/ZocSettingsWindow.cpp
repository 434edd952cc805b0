/*
 * Draws the settings dialog: a tab bar whose tabs edit the ZocSettings singleton in place, plus
 * the hotkey editor, the folder pickers and a reconnect notice as further modal dialogs.
 * ShowDialog records the state at opening and resets the device selection before queueing the
 * dialog. OnDialogClosing compares against that state to decide whether to show the reconnect
 * notice and whether to send the device configuration. Sending to the device and reading the
 * keyboard go through the Io functions returned by GetIo. File-level statics carry state between
 * frames: the chosen device and its friendly name, whether the resolution changed, the hotkey
 * being edited with its working copy, and the folder browsers.
 */
#include "ui/ZocSettingsWindow.h"

#include "app/ZocGlobals.h"
#include "app/ZocVersion.h"
#include "device/protocol/ZocToviMsg.h"
#include "device/transport/ZocToviDevice.h"
#include "input/ZocHidKeyMap.h"
#include "input/ZocHotkeys.h"
#include "input/ZocKeyboardLayouts.h"
#include "media/ZocAvRecorder.h"
#include "ui/ZocFileBrowser.h"
#include "ui/ZocUi.h"
#include "ui/ZocUiTestMap.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using Window = ZocSettingsWindow;
using Hotkey = ZocSettings::Hotkey;

// The resolutions offered without 1280 x 1024; the other list adds that entry second. The array
// order is the combo's order.
const std::array<Window::FrameSize, 6> Window::FrameSizeListNo5x4 = {{
    {1920, 1080, "1920 x 1080"},
    {1280, 960, "1280 x 960"},
    {1280, 720, "1280 x 720"},
    {1024, 768, "1024 x 768"},
    {800, 600, "800 x 600"},
    {640, 480, "640 x 480"},
}};
const std::array<Window::FrameSize, 7> Window::FrameSizeListWith5x4 = {{
    {1920, 1080, "1920 x 1080"},
    {1280, 1024, "1280 x 1024"},
    {1280, 960, "1280 x 960"},
    {1280, 720, "1280 x 720"},
    {1024, 768, "1024 x 768"},
    {800, 600, "800 x 600"},
    {640, 480, "640 x 480"},
}};

namespace {
std::string s_selected;        // id of the Tovi chosen in the combo
std::string s_displayName;     // the combo's preview
char s_friendlyName[128] = {}; // the "Friendly Name" field
bool frameSizeChanged = false; // resolution changed while the dialog was open
bool s_legacyAtOpen = false;   // the legacy-keyboard setting when the dialog opened
int mpHotkeyInEditing = 0;     // id of the hotkey being edited
Hotkey s_hotkey;               // its working copy
int s_nLastKeys = 0;           // keys held at the previous editor frame
// One folder browser per picker index (downloads, pictures, videos), created on first use and
// reused afterwards.
std::unique_ptr<ZocFileBrowser> s_pickers[3];
// Set by a picker's Ok button, read by its onClosing, and cleared when a picker opens and after it
// closes.
bool s_pickerOk = false;

ZocSettings& Settings() {
    return ZocSettings::Instance();
}

void Spacer(float height = 5.0f) {
    ImGui::Dummy(ImVec2(0.0f, height));
}

void SeparatorText(const char* text) {
    ImGui::TextUnformatted(text);
    ImGui::Separator();
}

void SpacedSeparator() {
    Spacer();
    ImGui::Separator();
    Spacer();
}

Window::Io MakeDefaultIo() {
    Window::Io io;
    // Each function wraps one device call; the sends ignore PushPacket's result.
    io.isConnected = [] { return ZocToviDevice::IsConnected(); };
    io.sendToviConfig = [](const ZoMsg::Body::ToviConfig& config) {
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::ToviConfig, config);
    };
    io.sendKeyboardLegacyMode = [](bool legacy) {
        const uint8_t body = legacy ? 1 : 0;
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::KeyboardLegacyMode, body);
    };
    // A scancode out of range, or a missing state array, counts as a key that is up.
    io.isKeyDown = [](int scancode) {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        return state && scancode >= 0 && scancode < count && state[scancode] != 0;
    };
    return io;
}

// A combo over a bool setting's checkbox stays simple: the settings record
// holds plain bools, which the GUI can edit in place.
void Checkbox(const char* label, bool& value) {
    ImGui::Checkbox(label, &value);
}

// Marks the last drawn control for end-to-end clicks ("settings/NAME").
void Mark(const std::string& name) {
    ZocUiTestMap::Mark("settings/" + name);
}

// A combo over `count` texts whose items can be clicked by the tests;
// true with `index` changed when an item was chosen.
bool MarkedCombo(const char* label, int& index, const char* const* items, int count) {
    // An out-of-range index shows an empty preview; each item is marked as "settings/LABEL/ITEM"
    // whether or not it is chosen.
    bool chosen = false;
    const bool open = ImGui::BeginCombo(label, index >= 0 && index < count ? items[index] : "");
    Mark(label);
    if (open) {
        for (int i = 0; i < count; ++i) {
            if (ImGui::Selectable(items[i], i == index)) {
                index = i;
                chosen = true;
            }
            Mark(std::string(label) + "/" + items[i]);
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// Places a dialog only on the frame it opens, ten lines from the left and two from the top, and
// leaves it wherever the user moves it afterwards.
void PlaceFirstFrame(bool firstFrame) {
    if (firstFrame) {
        const float line = ImGui::GetTextLineHeightWithSpacing();
        ImGui::SetWindowPos(ImVec2(10.0f * line, 2.0f * line));
    }
}
} // namespace

// Built on first use. The returned reference lets callers replace any function, and every caller
// here checks that a function is set before calling it.
Window::Io& Window::GetIo() {
    static Io io = MakeDefaultIo();
    return io;
}

bool Window::IsFrameSizeChanged() {
    return frameSizeChanged;
}

void Window::ShowDialog() {
    // Recorded so that OnDialogClosing can tell whether legacy mode was just turned off.
    s_legacyAtOpen = Settings().toviConfig.forceKeyboardInLegacyMode != 0;
    frameSizeChanged = false;
    // Clears the selection so the device tab shows the stored device afresh.
    Device::Reset();
    ZocUi::ModalDialog::Create("Settings", nullptr, 0, ImVec2(0, 0), &ShowDialogContents, &OnDialogClosing);
}

bool Window::ShowDialogContents(bool firstFrame) {
    PlaceFirstFrame(firstFrame);
    if (ImGui::BeginTabBar("SettingsTabBar")) {
        struct Tab {
            const char* name;
            void (*show)();
        } tabs[] = {{"General", &General::ShowTab},   {"Tovi Device", &Device::ShowTab},
                    {"Keyboard", &Keyboard::ShowTab}, {"Macros", &Macros::ShowTab},
                    {"Hotkeys", &Hotkeys::ShowTab},   {"Folders", &Folders::ShowTab},
                    {"Toolbar", &Toolbar::ShowTab}};
        // Each tab is marked "settings/tab/NAME" whether it is open or not, so tests can switch
        // tabs.
        for (const Tab& tab : tabs) {
            const bool open = ImGui::BeginTabItem(tab.name);
            Mark(std::string("tab/") + tab.name);
            if (open) {
                Spacer();
                tab.show();
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    // The contents never ask to close; only the close box closes the dialog.
    return true;
}

void Window::OnDialogClosing() {
    Io& io = GetIo();
    // The connection is read once; both follow-ups below need a connected device.
    const bool connected = io.isConnected && io.isConnected();
    // The reconnect notice appears only when the resolution changed while the dialog was open.
    if (frameSizeChanged && connected)
        ZocUi::ModalDialog::Create("Reconnect Tovi Video", &ShowReconnectDialogContents);
    frameSizeChanged = false;
    // The Tovi keeps the keyboard mode of its last configuration record:
    // send it whenever legacy mode is asked for, and also when it was just
    // turned off, or the Tovi would stay in legacy mode until reconnected.
    const bool legacy = Settings().toviConfig.forceKeyboardInLegacyMode != 0;
    if (connected && (legacy || legacy != s_legacyAtOpen) && io.sendToviConfig)
        io.sendToviConfig(Settings().toviConfig);
    s_legacyAtOpen = legacy;
    ZocGlobals::titleDirty = true;
}

bool Window::ShowReconnectDialogContents(bool firstFrame) {
    PlaceFirstFrame(firstFrame);
    ImGui::TextUnformatted("Video resolution updated. Please disconnect and reconnect");
    ImGui::TextUnformatted("Tovi for the changes to take effect.");
    return true;
}

// ---- General ----

int Window::General::FontScaleIndex(int fontScale10) {
    // Maps tenths to the combo index: 8 gives 0, 10 gives 1 and 16 gives 4. Odd values round down,
    // so 11 gives 1, and values outside 8 to 16 clamp to 0 or 4.
    return std::clamp(fontScale10 / 2 - 4, 0, 4);
}

void Window::General::SetFontScaleIndex(int index) {
    index = std::clamp(index, 0, 4);
    // The inverse of FontScaleIndex: index 2 stores 12, which is a global scale of 1.2. The scale
    // is applied at once when a GUI context exists and is then passed to fontScaleChanged.
    Settings().appearance.fontScale10 = 2 * index + 8;
    const float scale = float(Settings().appearance.fontScale10) * 0.1f;
    if (ImGui::GetCurrentContext())
        ImGui::GetIO().FontGlobalScale = scale;
    if (GetIo().fontScaleChanged)
        GetIo().fontScaleChanged(scale);
}

void Window::General::ShowTab() {
    ZocSettings& s = Settings();
    SeparatorText("Appeareance");
    const char* themes[] = {" Classic", " Dark", " Light"};
    // A stored theme outside 0 to 2 is shown as the nearest one.
    int theme = std::clamp(s.appearance.colorTheme, 0, 2);
    if (MarkedCombo("Color Theme", theme, themes, 3))
        ZocSettings::Appearance::SetColorThemeByIndex(theme);
    const char* scales[] = {" 0.8", " 1.0", " 1.2", " 1.4", " 1.6"};
    int scale = FontScaleIndex(s.appearance.fontScale10);
    if (MarkedCombo("Font Scale", scale, scales, 5))
        SetFontScaleIndex(scale);

    Spacer();
    SeparatorText("Keyboard/Mouse Capture");
    Checkbox("Enabled", s.hidCapture.enabled);
    // The fast-capture option is shown only while capture is on and the settings allow its
    // control.
    if (s.hidCapture.enabled && s.hidCapture.fastKeyboardCaptureUi) {
        ImGui::Indent();
        Checkbox("Fast Keyboard Capture", s.hidCapture.fastKeyboardCapture);
        ImGui::Unindent();
    }

    Spacer();
    SeparatorText("Mouse Jiggle/Shake");
    ImGui::TextUnformatted("Mode");
    ImGui::SameLine();
    ImGui::RadioButton("Simple ", &s.general.mouseJiggle.mode, ZocSettings::General::MouseJiggle::Simple);
    ImGui::SameLine();
    ImGui::RadioButton("Random ", &s.general.mouseJiggle.mode, ZocSettings::General::MouseJiggle::Random);
    // The jiggle step is limited to 1 to 50 by the slider.
    ImGui::SliderInt("Step", &s.general.mouseJiggle.step, 1, 50, "%d");

    Spacer();
    SeparatorText("Connection");
    Checkbox("Connect automatically when one Tovi is found", s.general.autoConnect);
    Checkbox("Accept commands from scripts (zorvanetovi ctl; from the next start)", s.general.controlSocket);
}

// ---- Keyboard ----

namespace {
const std::vector<ZocKeyboardLayouts::Entry>& InstalledLayouts() {
    // Loaded on first use and kept for the rest of the program.
    static const std::vector<ZocKeyboardLayouts::Entry> layouts = ZocKeyboardLayouts::Load();
    return layouts;
}

// The layout's description with its name in brackets, or the bare name when the layout is not
// installed.
std::string Describe(const std::string& name) {
    for (const auto& entry : InstalledLayouts())
        if (entry.name == name)
            return entry.description + "  [" + name + "]";
    return name;
}
} // namespace

void Window::Keyboard::ShowTab() {
    // The search text stays between openings of the dialog.
    static char filter[64] = {};
    // An empty layout name stands for the host computer's layout.
    std::string& chosen = Settings().hidCapture.targetKeyboardLayout;
    SeparatorText("Target Keyboard Layout");
    ImGui::TextWrapped("Pasted text, macros and test strings are typed with the keys of this layout. Set it "
                       "to the layout the target computer uses.");
    Spacer();
    ImGui::Text("In force: %s", Describe(ZocHidKeyMap::LayoutInForce()).c_str());
    Spacer();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputTextWithHint("##layoutFilter", "Search layouts", filter, sizeof filter);
    Mark("layoutFilter");
    const float line = ImGui::GetTextLineHeightWithSpacing();
    if (ImGui::BeginListBox("##layouts", ImVec2(40.0f * line, 14.0f * line))) {
        // The host layout's name is spelled out only while it is the chosen one.
        const std::string host = chosen.empty() ? ZocHidKeyMap::LayoutInForce() : "this computer's";
        const std::string same = "Same as this computer (" + host + ")";
        // The "same" row is filtered like any layout, as an entry with no name and its label as
        // description.
        if (ZocKeyboardLayouts::Matches({"", same}, filter)) {
            if (ImGui::Selectable(same.c_str(), chosen.empty()))
                chosen.clear();
            Mark("layout/same");
        }
        for (const auto& entry : InstalledLayouts()) {
            if (!ZocKeyboardLayouts::Matches(entry, filter))
                continue;
            const std::string label = entry.description + "  [" + entry.name + "]";
            if (ImGui::Selectable(label.c_str(), chosen == entry.name))
                chosen = entry.name;
            Mark("layout/" + entry.name);
        }
        ImGui::EndListBox();
    }
    // When no layout was loaded, the rules file's name is shown instead of a list.
    if (InstalledLayouts().empty())
        ImGui::TextWrapped("No keyboard layouts found in %s.", ZocKeyboardLayouts::kRulesFile);
}

// ---- Tovi Device ----

const std::string& Window::Device::GetSelected() {
    return s_selected;
}

// Called when the dialog opens so the selection box picks up the stored device again.
void Window::Device::Reset() {
    s_selected.clear();
    s_displayName.clear();
    s_friendlyName[0] = '\0';
}

namespace {
// Makes a device the combo's selection and loads its friendly name, which is empty when none is
// stored; snprintf keeps it within the 128-byte field.
void ShowTovi(const ZocToviDeviceInfo::ToviInfo& tovi) {
    s_selected = tovi.id;
    s_displayName = tovi.name;
    const auto& names = Settings().device.tovi.names;
    const auto found = names.find(tovi.id);
    std::snprintf(s_friendlyName, sizeof s_friendlyName, "%s",
                  found == names.end() ? "" : found->second.c_str());
}
} // namespace

void Window::Device::SelectTovi(const ZocToviDeviceInfo::ToviInfo& tovi) {
    ShowTovi(tovi);
    // Choosing a device stores it and turns hardware flow control on; the title is refreshed at
    // once only while not connected.
    Settings().device.tovi.id = tovi.id;
    Settings().device.comm.hardwareFlowControl = true;
    if (!(GetIo().isConnected && GetIo().isConnected()))
        ZocGlobals::titleDirty = true;
}

bool Window::Device::ShowsFriendlyName(size_t listed) {
    const ZocSettings& s = Settings();
    // The field shows only when device names go into the title and either more than one device is
    // listed or a name is already stored.
    return s.appearance.mainWindow.toviNameInTitle && (listed > 1 || !s.device.tovi.names.empty());
}

void Window::Device::ShowToviSelectionBox(const ZocToviDeviceInfo::ToviInfoList& list) {
    // Fills the preview once after Reset: with the first listed device when none is stored, else
    // with the stored one. If the stored id is not listed, the preview stays empty and this runs
    // again each frame.
    if (s_displayName.empty() && !list.empty()) {
        const std::string& id = Settings().device.tovi.id;
        if (id.empty()) {
            ShowTovi(list.front());
        } else {
            for (const auto& tovi : list)
                if (tovi.id == id)
                    ShowTovi(tovi);
        }
    }
    if (ImGui::BeginCombo("Tovi", s_displayName.c_str())) {
        for (const auto& tovi : list) {
            if (ImGui::Selectable(tovi.name.c_str(), tovi.id == s_selected))
                SelectTovi(tovi);
        }
        ImGui::EndCombo();
    }
    if (ShowsFriendlyName(list.size())) {
        // Names are stored per device id, and only once a device is selected.
        if (ImGui::InputText("Friendly Name", s_friendlyName, sizeof s_friendlyName) && !s_selected.empty()) {
            Settings().device.tovi.names[s_selected] = s_friendlyName;
            ZocGlobals::titleDirty = true;
        }
    }
}

bool Window::Device::CanSyncTargetResolution(const ZocToviDeviceInfo::ToviInfoList& list) {
    for (const auto& tovi : list) {
        const std::string& id = tovi.id;
        // The sync option is offered only for a ten-character id whose last two characters pass
        // this test: endings "17" and "20" pass, "16" and "09" do not.
        if (id.size() == 10 && id[8] != '0' && (id[8] > '1' || id[9] > '6'))
            return true;
    }
    return false;
}

namespace {
template <size_t N>
const char* LabelIn(const std::array<Window::FrameSize, N>& sizes, int width, int height) {
    for (const auto& size : sizes)
        if (size.width == width && size.height == height)
            return size.label;
    // A size found in neither list gives an empty label.
    return "";
}

template <size_t N> void FrameSizeCombo(const std::array<Window::FrameSize, N>& sizes) {
    const auto& video = Settings().device.video;
    const bool open =
        ImGui::BeginCombo("Screen Resolution", LabelIn(sizes, video.frameWidth, video.frameHeight));
    Mark("Screen Resolution");
    if (open) {
        for (const auto& size : sizes) {
            const bool chosen = size.width == video.frameWidth && size.height == video.frameHeight;
            // Choosing any entry, even the current one, counts as a resolution change.
            if (ImGui::Selectable(size.label, chosen))
                Window::Device::SetFrameSize(size.width, size.height);
            Mark(std::string("Screen Resolution/") + size.label);
        }
        ImGui::EndCombo();
    }
}
} // namespace

const char* Window::Device::FrameSizeLabel() {
    const auto& video = Settings().device.video;
    return video.show5x4RatioResolution ? LabelIn(FrameSizeListWith5x4, video.frameWidth, video.frameHeight)
                                        : LabelIn(FrameSizeListNo5x4, video.frameWidth, video.frameHeight);
}

void Window::Device::SetFrameSize(int width, int height) {
    auto& video = Settings().device.video;
    video.frameWidth = width;
    video.frameHeight = height;
    // Asks for a video layout pass and records the change, so that closing the dialog can show the
    // reconnect notice.
    ZocGlobals::videoResizePending = true;
    frameSizeChanged = true;
}

void Window::Device::ShowTab() {
    ZocSettings& s = Settings();
    const auto listed = ZocToviDeviceInfo::GetToviInfoList();
    const ZocToviDeviceInfo::ToviInfoList empty;
    // When no list exists yet, it is treated as an empty one.
    const ZocToviDeviceInfo::ToviInfoList& list = listed ? *listed : empty;
    ShowToviSelectionBox(list);

    SpacedSeparator();
    if (s.device.video.show5x4RatioResolution)
        FrameSizeCombo(FrameSizeListWith5x4);
    else
        FrameSizeCombo(FrameSizeListNo5x4);
    const char* rates[] = {"10", "20", "30", "50", "60"};
    // A stored rate that is not in kRefreshRates shows as the first entry.
    int rate = 0;
    for (int i = 0; i < 5; ++i)
        if (kRefreshRates[i] == s.device.video.refreshRate)
            rate = i;
    if (MarkedCombo("Refresh Rate", rate, rates, 5))
        s.device.video.refreshRate = kRefreshRates[rate];
    if (CanSyncTargetResolution(list))
        Checkbox("Sync target resolution", s.device.video.syncTargetResolution);
    Checkbox("Fit window size to the resolution", s.appearance.mainWindow.fitToVideoSize);

    SpacedSeparator();
    Checkbox("Mute audio", s.device.audio.mute);
    ImGui::BeginDisabled(s.device.audio.mute);
    Checkbox("Mute audio in recording", s.device.audio.muteInRecording);
    ImGui::EndDisabled();

    // The legacy keyboard option appears only when the firmware is not older than 1.23.
    if (!ZocVersion::IsFirmwareLessThan(1, 23)) {
        SpacedSeparator();
        bool legacy = s.toviConfig.forceKeyboardInLegacyMode != 0;
        if (ImGui::Checkbox("Set keyboard to legacy mode", &legacy))
            s.toviConfig.forceKeyboardInLegacyMode = legacy ? 1 : 0;
        Mark("legacy keyboard");
        // While connected, the device's reported mode is shown when legacy mode is set. Otherwise
        // a button switches the device's mode for now without changing the setting.
        if (GetIo().isConnected && GetIo().isConnected()) {
            const bool inLegacy =
                (ZocGlobals::toviState.Get().states & ZoMsg::Body::ToviState::kKeyboardLegacyMode) != 0;
            ImGui::TextUnformatted("  ");
            ImGui::SameLine();
            if (legacy) {
                ImGui::Text("(Currently %sin legacy mode)", inLegacy ? "" : "not ");
            } else if (ImGui::Button(inLegacy ? "Change to normal keyboard"
                                              : "Change to legacy keyboard temporarily")) {
                if (GetIo().sendKeyboardLegacyMode)
                    GetIo().sendKeyboardLegacyMode(!inLegacy);
            }
        }
    }
}

// ---- Macros ----

void Window::Macros::ShowTab() {
    ZocSettings& s = Settings();
    ImGui::TextWrapped("(Enter up to 1K of text)");
    const float width = ImGui::CalcTextSize("abcdeABCDE").x * 4.5f;
    // Each field edits a copy in a 1025-byte buffer, which holds at most 1024 characters; the
    // setting is written back only when the field changed.
    for (int i = 0; i < ZocSettings::Macros::kCount; ++i) {
        std::string& macro = s.macro.macro[size_t(i)];
        char text[1025];
        std::snprintf(text, sizeof text, "%s", macro.c_str());
        const std::string label = std::to_string(i + 1);
        ImGui::SetNextItemWidth(width);
        if (ImGui::InputText(label.c_str(), text, sizeof text))
            macro = text;
    }
    ImGui::NewLine();
    Checkbox("Send <Enter> after macro", s.macro.appendEnterKey);
    Checkbox("Show on toolbar", s.macro.showOnToolbar);
}

// ---- Hotkeys ----

namespace {
int ModifierCount(const Hotkey& hotkey) {
    // Counts the modifiers set, from 0 to 4.
    return int(hotkey.ctrl) + int(hotkey.shift) + int(hotkey.alt) + int(hotkey.gui);
}
} // namespace

ZocSettings::Hotkey& Window::Hotkeys::WorkingCopy() {
    return s_hotkey;
}

int Window::Hotkeys::EditedId() {
    return mpHotkeyInEditing;
}

void Window::Hotkeys::ResetRecording() {
    s_nLastKeys = 0;
}

// Reads the live key state into hotkey: the first held key from SDL's letter and digit scancodes
// (A to Z, then 1 to 0), plus Ctrl, Shift, Alt and Super from either side. Returns how many of
// these are held.
int Window::Hotkeys::UpdateFromKeyboard(Hotkey& hotkey) {
    const auto& down = GetIo().isKeyDown;
    auto isDown = [&down](SDL_Scancode code) { return down && down(int(code)); };
    const bool ctrl = isDown(SDL_SCANCODE_LCTRL) || isDown(SDL_SCANCODE_RCTRL);
    const bool shift = isDown(SDL_SCANCODE_LSHIFT) || isDown(SDL_SCANCODE_RSHIFT);
    const bool alt = isDown(SDL_SCANCODE_LALT) || isDown(SDL_SCANCODE_RALT);
    const bool gui = isDown(SDL_SCANCODE_LGUI) || isDown(SDL_SCANCODE_RGUI);
    int key = 0;
    for (int code = SDL_SCANCODE_A; code <= SDL_SCANCODE_0; ++code) {
        if (isDown(SDL_Scancode(code))) {
            key = code;
            break;
        }
    }
    const int held = int(ctrl) + int(shift) + int(alt) + int(gui) + (key != 0 ? 1 : 0);
    if (held > 0) {
        // The key is taken while one is held, or on the first frame of a new press; releasing it
        // later keeps it.
        if (key != 0 || s_nLastKeys == 0)
            hotkey.scanCode = key;
        // Modifiers change only when more keys are held than before, so letting keys go one by one
        // keeps the full set. For example, with Ctrl, Shift and K held (3) and then K released
        // (2), the key and both modifiers stay.
        if (held > s_nLastKeys) {
            hotkey.ctrl = ctrl;
            hotkey.shift = shift;
            hotkey.alt = alt;
            hotkey.gui = gui;
        }
    }
    s_nLastKeys = held;
    return held;
}

bool Window::Hotkeys::IsHotkeyAlreadyUsed(const Hotkey& hotkey) {
    // GetConflictingHotkey gives the id of another hotkey on the same keys, and 0 when there is
    // none.
    return ZocHotkeys::GetConflictingHotkey(Settings().hotKeys, hotkey) != 0;
}

bool Window::Hotkeys::IsInvalid(const Hotkey& hotkey) {
    // Two or three keys in all: Ctrl+K is valid, while Ctrl alone or Ctrl+Shift+Alt+K is not.
    const int keys = ModifierCount(hotkey) + (hotkey.scanCode != 0 ? 1 : 0);
    return keys != 2 && keys != 3;
}

// Opens the editor as a dialog over the settings; hotkeyEditing stays set until the editor closes.
void Window::Hotkeys::Edit(int id) {
    mpHotkeyInEditing = id;
    ZocGlobals::hotkeyEditing = true;
    ZocUi::ModalDialog::Create("Edit Hotkey", nullptr, 0, ImVec2(0, 0), &ShowEditHotkeyDialogContent,
                               [] { ZocGlobals::hotkeyEditing = false; });
}

void Window::Hotkeys::Deactivate() {
    // Clears the edited hotkey's keys; an unknown id does nothing.
    if (Hotkey* edited = Settings().FindHotkey(mpHotkeyInEditing)) {
        edited->scanCode = 0;
        edited->ctrl = edited->shift = edited->alt = edited->gui = false;
    }
}

void Window::Hotkeys::Accept() {
    // Checked again here, so an invalid or conflicting key set is not stored whatever state the Ok
    // button is in.
    if (IsInvalid(s_hotkey) || IsHotkeyAlreadyUsed(s_hotkey))
        return;
    if (Hotkey* edited = Settings().FindHotkey(mpHotkeyInEditing)) {
        edited->scanCode = s_hotkey.scanCode;
        edited->ctrl = s_hotkey.ctrl;
        edited->shift = s_hotkey.shift;
        edited->alt = s_hotkey.alt;
        edited->gui = s_hotkey.gui;
    }
}

bool Window::Hotkeys::ShowEditHotkeyDialogContent(bool firstFrame) {
    const Hotkey* edited = Settings().FindHotkey(mpHotkeyInEditing);
    // When the hotkey no longer exists, the editor closes.
    if (!edited)
        return false;
    if (firstFrame) {
        // On the editor's first frame the working copy starts from the stored hotkey, and
        // recording starts with no keys held.
        s_hotkey = *edited;
        ResetRecording();
    }
    UpdateFromKeyboard(s_hotkey);

    ImGui::Text("%s:", ZocHotkeys::GetHotkeyName(s_hotkey.id));
    ImGui::NewLine();
    if (ZocGlobals::fontTitle)
        ImGui::PushFont(ZocGlobals::fontTitle);
    ImGui::Text("          %s", ZocHotkeys::GetHotkeyKeyStrokes(s_hotkey).c_str());
    if (ZocGlobals::fontTitle)
        ImGui::PopFont();

    const bool conflict = IsHotkeyAlreadyUsed(s_hotkey);
    const bool invalid = IsInvalid(s_hotkey);
    const ImVec4 red(0.8f, 0.0f, 0.0f, 1.0f);
    const ImVec4 normal = ImGui::GetStyle().Colors[ImGuiCol_Text];
    ImGui::NewLine();
    ImGui::TextColored(
        normal, "- Press combination of <%s>, <%s>, <%s>, <%s>, <A~Z> or \n  <0~9> to record a new key-set",
        "Ctrl", "Shift", "Alt", "Super");
    ImGui::TextColored(invalid ? red : normal, "- 2 or 3 keys are needed to activate this hotkey");
    ImGui::TextColored(conflict ? red : normal, "- The key-set can not be the same to other hotkeys");
    // Same modifiers where one side has no letter: the modifiers-only
    // hotkey would always take the keys first, the other could never act.
    if (const Hotkey* other =
            Settings().FindHotkey(ZocHotkeys::GetConflictingHotkey(Settings().hotKeys, s_hotkey));
        other && other->scanCode != s_hotkey.scanCode) {
        if (other->scanCode == 0)
            ImGui::TextColored(red, "  <%s> (%s) would always act first",
                               ZocHotkeys::GetHotkeyKeyStrokes(*other).c_str(),
                               ZocHotkeys::GetHotkeyName(other->id));
        else
            ImGui::TextColored(red, "  <%s> (%s) could never act",
                               ZocHotkeys::GetHotkeyKeyStrokes(*other).c_str(),
                               ZocHotkeys::GetHotkeyName(other->id));
    }
    ImGui::TextColored(normal, "- Some desktops keep <Super> for themselves: if it never shows\n"
                               "  above, it cannot reach this window; choose other keys");

    ImGui::NewLine();
    ImGui::Separator();
    bool keepOpen = true;
    // The release-capture hotkey offers no Deactivate button.
    if (s_hotkey.id != Hotkey::ReleaseCapture) {
        if (ImGui::Button(" Deactivate ")) {
            Deactivate();
            keepOpen = false;
        }
        Mark("editor/Deactivate");
        ImGui::SameLine();
    }
    ImGui::BeginDisabled(invalid || conflict);
    if (ImGui::Button(" Ok ")) {
        Accept();
        keepOpen = false;
    }
    // Marked with its enabled state so tests can see when Ok is disabled.
    ZocUiTestMap::Mark("settings/editor/Ok", !(invalid || conflict));
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(" Cancel "))
        keepOpen = false;
    Mark("editor/Cancel");
    // Any of the buttons closes the editor, and onClosing then clears hotkeyEditing.
    return keepOpen;
}

void Window::Hotkeys::ShowTab() {
    ImGui::TextUnformatted("Click a hotkey to edit:");
    Spacer();
    ImGui::Separator();
    const float width = ImGui::CalcTextSize("M").x * 20.0f;
    for (const Hotkey& hotkey : Settings().hotKeys) {
        if (hotkey.hidden)
            continue;
        const char* name = ZocHotkeys::GetHotkeyName(hotkey.id);
        ImGui::Text("%30s:", name);
        ImGui::SameLine();
        // The part after "##" keeps each button's id distinct while the label shows only the key
        // strokes.
        const std::string label = ZocHotkeys::GetHotkeyKeyStrokes(hotkey) + "##" + name;
        const bool pressed = ImGui::Button(label.c_str(), ImVec2(width, 0));
        Mark(std::string("hotkey/") + name);
        if (pressed)
            Edit(hotkey.id);
    }
    ImGui::Separator();
    ImGui::NewLine();
    ImGui::TextWrapped("(The key-stroke only matches one hotkey, in the order of above.)");
}

// ---- Folders ----

void Window::Folders::ShowFolderPickerControl(const char* label, std::string& folder, const char* title,
                                              int picker) {
    // The picker index, 0 to 2, selects both the browser and its test-map key.
    static const char* const keys[3] = {"DownloadFolderPicker", "PictureFolderPicker", "VideoFolderPicker"};
    const bool pressed = ImGui::Button(label);
    Mark(std::string("folder/") + keys[picker]);
    if (pressed) {
        auto& browser = s_pickers[picker];
        if (!browser) {
            browser = std::make_unique<ZocFileBrowser>(keys[picker]);
            browser->SetFoldersOnly(true);
        }
        // The browser opens at the current folder each time.
        browser->Open(folder);
        // Cleared so that an earlier picker's Ok can't apply here.
        s_pickerOk = false;
        // onClosing writes the chosen path through this pointer into the setting.
        std::string* target = &folder;
        ZocFileBrowser* shown = browser.get();
        ZocUi::ModalDialog::Create(
            title, nullptr, ImGuiWindowFlags_NoSavedSettings, ImVec2(640, 420),
            [shown](bool) {
                const float buttons = ImGui::GetFrameHeightWithSpacing() * 1.5f;
                // The browser takes the height left above the button row.
                shown->Display(0.0f, ImGui::GetContentRegionAvail().y - buttons);
                ImGui::Separator();
                bool keepOpen = true;
                if (ImGui::Button(" Ok ")) {
                    s_pickerOk = true;
                    keepOpen = false;
                }
                Mark("picker/Ok");
                ImGui::SameLine();
                if (ImGui::Button(" Cancel "))
                    keepOpen = false;
                Mark("picker/Cancel");
                return keepOpen;
            },
            [shown, target] {
                // Only Ok copies the browser's current path into the setting; Cancel and the close
                // box leave the setting as it was.
                if (s_pickerOk)
                    *target = shown->GetCurrentPath();
                s_pickerOk = false;
            });
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(folder.c_str());
}

void Window::Folders::ShowTab() {
    ZocSettings& s = Settings();
    ShowFolderPickerControl("Downloads Folder", s.path.downloadsFolder,
                            "Choose a folder to save downloaded contents", 0);
    ShowFolderPickerControl(" Pictures Folder", s.path.picturesFolder, "Choose a folder to save screenshots",
                            1);
    // The video folder is offered only when recording is enabled.
    if (ZocAvRecorder::IsEnabled())
        ShowFolderPickerControl("    Video Folder", s.path.videosFolder,
                                "Choose a folder to save recorded A/V.", 2);
}

// ---- Toolbar ----

void Window::Toolbar::ShowTab() {
    ZocSettings& s = Settings();
    Checkbox("Show \"I/O\" Button", s.toolbar.gpioButtonOnToolbar);
    Checkbox("Show \"Paste text to target\" Button", s.toolbar.pasteButtonOnToolbar);
    Checkbox("Show \"Send Ctrl+Alt+Del keys to target\" Button", s.toolbar.ctrlAltDelButtonOnToolbar);
}
