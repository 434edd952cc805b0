#include "app/ZocHooks.h"

#include "app/ZocNotice.h"
#include "terminal/ZocTerminalWindow.h"
#include "ui/ImGuiToast.h"
#include "ui/ZocModalDialog.h"
#include "ui/ZocSettingsWindow.h"

void ZocHooks::Install() {
    ZocNotice::Install({
        .dialog = [](const std::string& title,
                     const std::string& text) { ZocUi::ModalDialog::CreateTextBox(title, text); },
        .toast =
            [](ZocNotice::Kind kind, int dismissMs, const std::string& text) {
                ImGui::InsertNotification(ImGuiToast(ImGuiToastType(kind), dismissMs, "%s", text.c_str()));
            },
    });
    // The settings window's font scale reaches the terminal window, which
    // is built on the user interface library.
    ZocSettingsWindow::GetIo().fontScaleChanged = [](float scale) {
        ZocTerminalWindow::OnFontScaleChanged(scale);
    };
}
