#include "app/ZocGlobals.h"

#include "app/ZocSettings.h"
#include "app/ZocUtils.h"

bool ZocGlobals::IsVideoLargerThanDisplay(int frameWidth, int frameHeight, int displayWidth,
                                          int displayHeight) {
    return frameWidth > displayWidth || frameHeight > displayHeight - 150;
}

void ZocGlobals::UpdateDisplayInfo() {
    if (!window)
        return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    uint32_t id = ZocUtils::FindDisplay(x, y);
    displayId = id;
    SDL_DisplayMode mode;
    if (id != 0 && SDL_GetCurrentDisplayMode(int(id) - 1, &mode) == 0) {
        displayWidth = mode.w;
        displayHeight = mode.h;
    }
    const auto& video = ZocSettings::Instance().device.video;
    videoLargerThanDisplay =
        IsVideoLargerThanDisplay(video.frameWidth, video.frameHeight, displayWidth, displayHeight);
}
