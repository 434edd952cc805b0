/*
 * Connects the firmware updater to the GUI: InstallHooks gives ZocFirmware functions that queue
 * dialogs and notifications. DrawUpdateSection shows the connected Tovi's version and offers the
 * embedded image and a file the user picks. The picked file lives in one function-local static
 * shared by the picker, its close callback and the section. When the picker closes with Ok, the
 * close callback remembers the folder and PickFile keeps the image only if ZocFirmware accepts it.
 * ShowProgress only polls the update's message and status each frame.
 */
#include "ui/ZocFirmwareWindow.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "device/firmware/ZocFirmware.h"
#include "ui/ImGuiToast.h"
#include "ui/ZocFileBrowser.h"
#include "ui/ZocModalDialog.h"
#include "ui/ZocUiTestMap.h"

#include <imgui.h>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kTitle = "Firmware Update";

// The picked file and the image read and checked from it; the browser the
// file is chosen in.
struct Picked {
    std::string chosen; // the file whose image is held
    ZocFirmware::ImagePtr image;
    // Made by the first OpenPicker and kept across openings, so the filter and the last folder
    // shown persist.
    std::unique_ptr<ZocFileBrowser> browser;
    // Set by the Ok button and read by the close callback, because the dialog's return value only
    // says whether to stay open.
    bool ok = false; // the browser closed with " Ok "
};
Picked& GetPicked() {
    // A function-local static, built on first use and shared by every function in this file.
    static Picked picked;
    return picked;
}

// Reads and checks the file; a refused file leaves an earlier choice in place.
void PickFile(const std::string& path) {
    Picked& picked = GetPicked();
    std::string refusal;
    // When CheckFile returns no image it has filled refusal, which is shown as it is.
    ZocFirmware::ImagePtr image = ZocFirmware::CheckFile(path, refusal);
    if (!image) {
        ZocUi::ModalDialog::CreateTextBox(kTitle, refusal);
        return;
    }
    picked.image = std::move(image);
    // Set after the image, so chosen names the file the held image came from.
    picked.chosen = path;
}

// The file browser over the host's folders, showing firmware files, starting
// in the folder a firmware file was last picked from (else the home folder).
void OpenPicker() {
    Picked& picked = GetPicked();
    if (!picked.browser) {
        picked.browser = std::make_unique<ZocFileBrowser>(ZocFirmwareWindow::kPickerKey);
        picked.browser->SetExtensionFilter(".ufw");
    }
    ZocFileBrowser* browser = picked.browser.get();
    const std::string& folder = ZocSettings::Instance().path.lastFirmwareFolder;
    // Falls back to the home folder when no folder was remembered or it cannot be opened; Open
    // itself falls back to the root.
    if (folder.empty() || !browser->GotoDirectory(folder))
        browser->Open(ZocUtils::Os::GetHomeFolder());
    // Cleared before each opening, so an Ok from an earlier opening does not count for this one.
    picked.ok = false;
    ZocUi::ModalDialog::Create(
        ZocFirmwareWindow::kPickerTitle, nullptr, ImGuiWindowFlags_NoSavedSettings, ImVec2(640, 420),
        [browser](bool) {
            // Reserves one and a half button rows below the list for the separator and the
            // buttons.
            const float buttons = ImGui::GetFrameHeightWithSpacing() * 1.5f;
            browser->Display(0.0f, ImGui::GetContentRegionAvail().y - buttons);
            ImGui::Separator();
            bool keepOpen = true;
            const bool none = browser->GetCurrentFileName().empty();
            // Ok stays disabled while no file is selected, so the close callback normally sees a
            // name.
            if (none)
                ImGui::BeginDisabled();
            if (ImGui::Button(" Ok ")) {
                GetPicked().ok = true;
                keepOpen = false;
            }
            if (none)
                ImGui::EndDisabled();
            ZocUiTestMap::Mark("firmware picker/Ok", !none);
            ImGui::SameLine();
            if (ImGui::Button(" Cancel "))
                keepOpen = false;
            ZocUiTestMap::Mark("firmware picker/Cancel");
            return keepOpen;
        },
        [browser] {
            // Runs however the dialog closes; only a close through Ok with a selection picks the
            // file.
            Picked& picked = GetPicked();
            if (!picked.ok || browser->GetCurrentFileName().empty())
                return;
            picked.ok = false;
            // The folder is remembered even if PickFile then refuses the file.
            ZocSettings::Instance().path.lastFirmwareFolder = browser->GetCurrentPath();
            PickFile(browser->Join(browser->GetCurrentFileName()));
        });
}

} // namespace

void ZocFirmwareWindow::InstallHooks() {
    ZocFirmware::hooks.askConfirm = &ShowConfirm;
    ZocFirmware::hooks.showMessage = [](const std::string& title, const std::string& text) {
        ZocUi::ModalDialog::CreateTextBox(title, text);
    };
    ZocFirmware::hooks.notify = [](const std::string& text) {
        // The "%s" format prints text literally, even when it holds percent signs; 5000 is the
        // toast's dismiss time.
        ImGui::InsertNotification(ImGuiToast(ImGuiToastType_Info, 5000, "%s", text.c_str()));
    };
    ZocFirmware::hooks.showProgress = &ShowProgress;
}

void ZocFirmwareWindow::ShowConfirm(uint16_t currentMajor, uint16_t currentMinor, uint16_t availableMajor,
                                    uint16_t availableMinor) {
    char text[160];
    // snprintf truncates instead of overflowing if the numbers ever need more than the 160 bytes.
    std::snprintf(
        text, sizeof text,
        "  Current firmware: %hu.%hu\nAvailable firmware: %hu.%hu\n\nDo you want to update the firmware?",
        currentMajor, currentMinor, availableMajor, availableMinor);
    // Copied into a std::string that the lambda captures by value, because text no longer exists
    // once ShowConfirm returns.
    const std::string body = text;
    ZocUi::ModalDialog::Create("Confirm Updating Firmware", [body](bool) {
        ImGui::TextUnformatted(body.c_str());
        ImGui::Spacing();
        if (ImGui::Button(" Yes ")) {
            ZocFirmware::UpdateFromEmbedded();
            return false;
        }
        ImGui::SameLine();
        // Returning false closes the dialog, so "No" closes it through the negation and any other
        // frame keeps it open.
        return !ImGui::Button("  No  ");
    });
}

void ZocFirmwareWindow::ShowProgress() {
    // Without a close box the window can only be left through Close, which is drawn once the
    // update is over.
    ZocUi::ModalDialog::CreateWithoutCloseBox(
        kTitle,
        [](bool) {
            const std::string message = ZocFirmware::GetProgressMessage();
            ImGui::TextUnformatted(message.c_str());
            ZocUiTestMap::Mark("progress/" + message);
            ImGui::Dummy(ImVec2(ImGui::GetFontSize() * 22.0f, 0.0f));
            // Both checks must agree that the update is over: the status is not Running and
            // IsRunning is false.
            if (ZocFirmware::GetStatus() != ZocFirmware::Running && !ZocFirmware::IsRunning()) {
                const bool close = ImGui::Button("Close");
                ZocUiTestMap::Mark("Close");
                return !close;
            }
            return true;
        },
        [] { ZocFirmware::OnProgressClosed(); });
}

void ZocFirmwareWindow::Open() {
    ZocUi::ModalDialog::Create("Firmware", [](bool) {
        DrawUpdateSection();
        // Returning true every frame leaves closing to the dialog's own close box.
        return true;
    });
}

void ZocFirmwareWindow::DrawUpdateSection() {
    ImGui::TextUnformatted("Firmware Update:");
    const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
    // A uid of 0 means no Tovi is connected; the rest of the section is not drawn then.
    if (info.uid == 0) {
        ImGui::TextUnformatted("{Please connect Tovi to see it}");
        return;
    }
    ImGui::Text("Tovi firmware: %hu.%hu", uint16_t(info.firmwareVersionMajor),
                uint16_t(info.firmwareVersionMinor));
    const bool embedded = ZocFirmware::IsEmbeddedUpdatable();
    if (embedded) {
        // Read only when IsEmbeddedUpdatable is true, since the image pointer is dereferenced
        // below.
        const auto image = ZocFirmware::GetEmbeddedImage();
        ImGui::Spacing();
        // The "##" suffix keeps the two "Update to" buttons apart in ImGui's IDs while they show
        // the same label.
        const bool update = ImGui::Button(" Update to ##embedded");
        ZocUiTestMap::Mark("Update to embedded");
        if (update)
            ZocFirmware::UpdateFromEmbedded();
        ImGui::SameLine();
        ImGui::Text("%hu.%hu (distributed with this Application)", image->VersionMajor(),
                    image->VersionMinor());
    }
    ImGui::Spacing();
    if (embedded)
        ImGui::TextUnformatted("Or,");
    Picked& picked = GetPicked();
    // Once the Tovi runs the picked file's version (the update went through),
    // that file has nothing more to offer.
    if (picked.image && picked.image->VersionMajor() == info.firmwareVersionMajor &&
        picked.image->VersionMinor() == info.firmwareVersionMinor) {
        // For example, if the file holds 2.3 and the Tovi reports 2.3 after updating, both fields
        // are cleared and only "Pick a File" remains.
        picked.image.reset();
        picked.chosen.clear();
    }
    const bool pick = ImGui::Button("Pick a File");
    ZocUiTestMap::Mark("Pick a File");
    if (pick)
        OpenPicker();
    // Puts whatever follows, the file or the hint, on the button's line.
    ImGui::SameLine();
    if (picked.image) {
        ImGui::TextUnformatted(picked.chosen.c_str());
        ImGui::SameLine();
        const bool update = ImGui::Button(" Update to ##file");
        ZocUiTestMap::Mark("Update to file");
        if (update)
            ZocFirmware::UpdateFromImage(picked.image);
        ImGui::SameLine();
        ImGui::Text("%hu.%hu (from file above)", picked.image->VersionMajor(), picked.image->VersionMinor());
    } else {
        ImGui::TextUnformatted("(If you have a local firmware binary.)");
    }
}
