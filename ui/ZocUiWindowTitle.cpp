/*
 * Builds the main window's title from the settings and sets it through SDL. UpdateWindowTitle
 * finds the id of the connected device, or of the selected one when none is connected. WindowTitle
 * falls back to the plain title when names in the title are off or no names are stored.
 */
#include "ui/ZocUiWindowTitle.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/transport/ZocToviDevice.h"
#include "device/transport/ZocToviDeviceInfo.h"

std::string ZocUi::BuildWindowTitle(const std::string& id, const std::map<std::string, std::string>& names) {
    std::string title = "Zorvane Tovi " + id;
    auto it = names.find(id);
    // An id with no entry in the map, or with an empty name, keeps only the prefix and the id.
    if (it != names.end() && !it->second.empty())
        title += " - " + it->second;
    return title;
}

std::string ZocUi::WindowTitle(bool namesInTitle, const std::string& id,
                               const std::map<std::string, std::string>& names) {
    if (!namesInTitle || names.empty())
        return "Zorvane Tovi";
    return BuildWindowTitle(id, names);
}

void ZocUi::UpdateWindowTitle() {
    const ZocSettings& settings = ZocSettings::Instance();
    const bool namesInTitle = settings.appearance.mainWindow.toviNameInTitle;
    std::string id;
    // The id is looked up only when it will be used; otherwise it stays empty and WindowTitle
    // returns the plain title without reading it.
    if (namesInTitle && !settings.device.tovi.names.empty()) {
        if (ZocGlobals::toviConnected)
            id = ZocToviDevice::GetConnectedTovi().id;
        else
            ZocToviDeviceInfo::GetSelectedTovi(
                nullptr, [&](const ZocToviDeviceInfo::ToviInfo& tovi) { id = tovi.id; });
    }
    // Set every time: names cleared or the option turned off bring the plain
    // title back.
    if (ZocGlobals::window)
        SDL_SetWindowTitle(ZocGlobals::window,
                           WindowTitle(namesInTitle, id, settings.device.tovi.names).c_str());
}
