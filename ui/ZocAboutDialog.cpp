#include "ui/ZocAboutDialog.h"

#include "app/ZocGlobals.h"
#include "app/ZocVersion.h"
#include "ui/ZocFirmwareWindow.h"
#include "ui/ZocModalDialog.h"

#include <imgui.h>

namespace {
void Spacer() {
    ImGui::Dummy(ImVec2(10.0f, ImGui::GetTextLineHeight() * 0.5f));
}
void Section() {
    Spacer();
    ImGui::Separator();
    Spacer();
}
} // namespace

const char* ZocAboutDialog::SkuName(unsigned sku) {
    switch (sku) {
    case 0:
        return "";
    case 1:
        return "Tovi";
    case 2:
        return "Tovi Plus";
    default:
        return "?";
    }
}

void ZocAboutDialog::ShowDialog() {
    ZocUi::ModalDialog::Create("About...", ShowDialogContents);
}

bool ZocAboutDialog::ShowDialogContents(bool) {
    ImGui::Text("  Application: %s", ZocVersion::AppVersion.GetText());
    const auto& info = ZocGlobals::toviInfo;
    if (info.uid != 0)
        ImGui::Text("     Firmware: %s-%s\n          Sku: %s\nSerial Number: %llx\n",
                    ZocVersion::FirmwareVersion.GetText(), ZocVersion::AvFirmwareVersion.GetText(),
                    SkuName(info.sku), static_cast<unsigned long long>(info.uid));
    else
        ImGui::TextUnformatted("      Edition: {Please connect Tovi to see it}");
    Section();
    ZocFirmwareWindow::DrawUpdateSection();
    Section();
    ImGui::Text("Log Location: %s", ZocGlobals::prefPath.c_str());
    return true;
}
