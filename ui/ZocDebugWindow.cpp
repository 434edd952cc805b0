/*
 * Draws the debug dialog. ShowDialog queues a modal dialog whose contents function draws two tabs
 * every frame. The Tovi tab queues protocol packets and edits the log switches held in the
 * settings' Tovi configuration, and it sends them only when its button is pressed. The Misc tab
 * toggles global atomic flags and starts or stops the input test run through the test harness
 * action. IsMenuEnabled reads the environment on every call.
 */
#include "ui/ZocDebugWindow.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "ui/ZocAction.h"
#include "ui/ZocUi.h"
#include "ui/ZocUiTestMap.h"

#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// A checkbox over a one-byte switch of the Tovi's configuration record.
void ByteCheckbox(const char* label, uint8_t& value) {
    // Only a change made in this frame is written back, and it writes exactly 0 or 1, so any other
    // nonzero byte stays as it is until the user toggles it.
    bool on = value != 0;
    if (ImGui::Checkbox(label, &on))
        value = on ? 1 : 0;
}
// A checkbox over one of the global debugging switches.
void FlagCheckbox(const char* label, std::atomic<bool>& flag) {
    // The atomic is read once into a local because ImGui needs a plain bool pointer. A change made
    // elsewhere is overwritten only when the box is clicked.
    bool on = flag;
    if (ImGui::Checkbox(label, &on))
        flag = on;
}
} // namespace

bool ZocDebugWindow::IsMenuEnabled() {
    // Only the exact string "1" enables the menu; unset, empty, "true" or "01" leave it out.
    const char* value = std::getenv("ZT_DEBUG_MENU");
    return value && std::strcmp(value, "1") == 0;
}

void ZocDebugWindow::ShowDialog() {
    ZocUi::ModalDialog::Create("Debug (Internal Use Only)", nullptr, 0, ImVec2(0, 0), &ShowDialogContents);
}

bool ZocDebugWindow::ShowDialogContents(bool) {
    if (ImGui::BeginTabBar("DebugTabBar")) {
        // The result is kept so that Mark runs for both tabs every frame, whether or not a tab is
        // open, and before its EndTabItem.
        const bool tovi = ImGui::BeginTabItem("Tovi");
        ZocUiTestMap::Mark("debug/tab/Tovi");
        if (tovi) {
            ImGui::Dummy(ImVec2(0, 5));
            ShowToviTab();
            ImGui::EndTabItem();
        }
        const bool misc = ImGui::BeginTabItem("Misc");
        ZocUiTestMap::Mark("debug/tab/Misc");
        if (misc) {
            ImGui::Dummy(ImVec2(0, 5));
            ShowMiscTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    return true;
}

void ZocDebugWindow::ShowToviTab() {
    if (ImGui::Button("Run Test"))
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::ToviLog);
    if (ImGui::Button("Reboot"))
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::Reboot);
    ImGui::SameLine();
    if (ImGui::Button("Reboot to USB Storage"))
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::RebootToUsbStorage);

    ImGui::TextUnformatted("Logging");
    ImGui::Separator();
    // Session-only switches: the settings file keeps none of them.
    ZoMsg::Body::ToviConfig& config = ZocSettings::Instance().toviConfig;
    // Ticking a box changes only the in-memory configuration; the Tovi receives it only when the
    // send button below is pressed.
    ByteCheckbox("Comm Input##ToviLog", config.logCommInput);
    ImGui::SameLine();
    ByteCheckbox("Comm Output (local)##ToviLog", config.logCommOutput);
    ByteCheckbox("Keyboard##ToviLog", config.logKeyboard);
    ImGui::SameLine();
    ByteCheckbox("Mouse##ToviLog", config.logMouse);

    if (ImGui::Button("Send Features & Logging settings to the Tovi")) {
        // The log level comes from the current Tovi device log at the moment of sending, so it has
        // no checkbox of its own.
        config.logLevel = uint16_t(ZocLog::ToviDevice().GetLevel());
        (void)ZocToviMsg::PushPacket(ZoMsg::Type::ToviConfig, config);
    }
}

void ZocDebugWindow::ShowMiscTab() {
    FlagCheckbox("Do not 'Ping'", ZocGlobals::doNotPing);
    FlagCheckbox("Ignore Mouse Motion Capture", ZocGlobals::ignoreMouseMotion);
    FlagCheckbox("ImGui Demo Window", ZocGlobals::showGuiDemo);

    // The input test run (path.testFilePath in the settings file).
    ImGui::Separator();
    const auto& action = ZocAction::smOnTestHarness;
    // A running test can always be stopped.
    const bool enabled = action && (ZocGlobals::testRunning || action->IsEnabled());
    ImGui::BeginDisabled(!enabled);
    // The "###" suffix gives both labels one ID, so the button keeps its state when the label
    // switches. A click only marks the action pending; the start or stop happens in DoActions.
    if (ImGui::Button(ZocGlobals::testRunning ? "Stop Input Test Run###testrun"
                                              : "Start Input Test Run###testrun") &&
        action)
        action->OnClicked();
    ZocUiTestMap::Mark("debug/test run", enabled);
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string& path = ZocSettings::Instance().path.testFilePath;
    ImGui::TextUnformatted(path.empty() ? "(no test file in the settings)" : path.c_str());
}
