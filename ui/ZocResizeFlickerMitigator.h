#pragma once

namespace ZocUi {

// Hooks around window resizing for platforms where a live resize must be
// deferred to avoid flicker. Here nothing flickers: a resize is always
// followed at once and the setting general.ui.resizeFlickerMitigationDeferMs
// is kept only for the settings file.
class ResizeFlickerMitigator {
public:
    // The window was resized by the user; true: lay the video out again.
    static bool OnWindowResized() { return true; }
    // Once per timed repaint.
    static void OnRefresh() {}
    // The program itself resized the window.
    static void OnDoApiResize() {}
    // True when the video layout may be recomputed now.
    static bool ShouldResizeVideo() { return true; }
};

} // namespace ZocUi
