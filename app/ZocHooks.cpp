#include "app/ZocHooks.h"

#include "app/ZocNotice.h"
#include "ui/ImGuiToast.h"
#include "ui/ZocModalDialog.h"

void ZocHooks::Install() {
    ZocNotice::Install({
        .dialog = [](const std::string& title,
                     const std::string& text) { ZocUi::ModalDialog::CreateTextBox(title, text); },
        .toast =
            [](ZocNotice::Kind kind, int dismissMs, const std::string& text) {
                ImGui::InsertNotification(ImGuiToast(ImGuiToastType(kind), dismissMs, "%s", text.c_str()));
            },
    });
}
