/*
 * Draws the "About..." modal. ShowDialog queues a ZocUi modal whose per-frame callback,
 * ShowDialogContents, draws the link rows and support contact, the application version, the
 * identity text, ZocFirmwareWindow's update section, and the log and control socket paths, in
 * groups split by spaced separators. IdentityText reads the latest Tovi information from
 * ZocGlobals and formats the firmware versions, SKU name and serial number.
 */
#include "ui/ZocAboutDialog.h"

#include "app/ZocGlobals.h"
#include "app/ZocVersion.h"
#include "ui/ZocFirmwareWindow.h"
#include "ui/ZocUi.h"

#include <imgui.h>

#include <cstdio>

namespace {
void Spacer() {
    // Half a text line of vertical space.
    ImGui::Dummy(ImVec2(10.0f, ImGui::GetTextLineHeight() * 0.5f));
}
void SpacedSeparator() {
    Spacer();
    ImGui::Separator();
    Spacer();
}
} // namespace

void ZocAboutDialog::ShowDialog() {
    ZocUi::ModalDialog::Create("About...", nullptr, 0, ImVec2(0, 0), &ShowDialogContents);
}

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

std::string ZocAboutDialog::IdentityText() {
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    // A uid of 0 stands for "no information yet", so the placeholder is shown.
    if (info.uid == 0)
        return "      Edition: {Please connect Tovi to see it}";
    // snprintf truncates anything past 255 characters. The serial prints as lowercase hex without
    // leading zeros.
    char text[256];
    // The labels are padded so that their colons line up in one column.
    std::snprintf(text, sizeof text, "     Firmware: %s-%s\n          Sku: %s\nSerial Number: %llx",
                  ZocVersion::FirmwareVersion.Get().GetText(), ZocVersion::AvFirmwareVersion.Get().GetText(),
                  SkuName(info.sku), static_cast<unsigned long long>(info.uid));
    return text;
}

bool ZocAboutDialog::ShowDialogContents(bool) {
    ImGui::TextUnformatted("  Website: ");
    // SameLine(0, 0) puts the link directly after its label, with no gap.
    ImGui::SameLine(0, 0);
    ZocUi::TextURL(kProjectHome, kProjectHome);
    ImGui::TextUnformatted("   Update: ");
    ImGui::SameLine(0, 0);
    ZocUi::TextURL(kDownloadsPage, kDownloadsPage);
    ImGui::TextUnformatted(" Document: ");
    ImGui::SameLine(0, 0);
    ZocUi::TextURL(kDocumentsPage, kDocumentsPage);
    ImGui::Text("  Support: %s", kSupportContact);
    SpacedSeparator();

    ImGui::Text("  Application: %s", ZocVersion::AppVersion.GetText());
    ImGui::TextUnformatted(IdentityText().c_str());
    SpacedSeparator();

    ZocFirmwareWindow::DrawUpdateSection();
    SpacedSeparator();

    ImGui::Text("Log Location: %s", ZocGlobals::prefPath.c_str());
    ImGui::Text("Control Socket: %s",
                ZocGlobals::controlSocketPath.empty() ? "off" : ZocGlobals::controlSocketPath.c_str());
    return true;
}
