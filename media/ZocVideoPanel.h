#pragma once
#include "media/ZocRgb32FrameBuffer.h"

#include <imgui.h>

#include <SDL.h>

#include <cstdint>

// The target's screen inside the main window. The capture thread converts
// camera frames into a two-slot BGRA ring (the panel's frame consumer); the
// main thread uploads the oldest ready slot into a streaming texture, lays
// the picture out (fit to the video, ratio keeping, centring when maximised
// or full screen) and draws it.
class ZocVideoPanel {
public:
    // Registers the frame consumer with the session's video capture.
    static void Initialize();
    // Unregisters it and destroys the texture; safe to call again.
    static void Finalize();
    // A converted frame waits to be shown.
    static bool IsFrameAvailable();
    // Upload, layout and draw; main thread, inside the main panel window.
    static void Refresh();
    // Where the last Refresh drew the picture (screen points); false when
    // it drew none. Main thread.
    static bool GetImageScreenRect(ImVec2& min, ImVec2& max);
    // Called after the window was presented: the frame uploaded in the last
    // Refresh is now on screen (latency statistics).
    static void OnPresented();
    // The last Refresh uploaded a frame that was not presented yet.
    static bool HasUnpresentedFrame();

    // Sets the main window size so that the panel (the current GUI window's
    // content region) becomes exactly `size`.
    static void ResizeWindowToFitSize(ImVec2 size);

    // Letterbox/pillarbox centring of a picture of ratio `ratio` (width /
    // height) in a panel of `panel`: returns the picture size, `position`
    // its offset in the panel.
    static ImVec2 GetImageSizeAndPositionForCentering(ImVec2 panel, float ratio, ImVec2& position);

    // The window size change that gives the panel the video's ratio. The
    // panel shrank when it is smaller than `minSize` (the last image size):
    // the window then shrinks to the ratio, otherwise it grows to it.
    struct RatioFit {
        bool resize = false; // false: the panel already has the ratio (within 0.005)
        int windowWidth = 0;
        int windowHeight = 0;
        ImVec2 panel;
    };
    static RatioFit FitWindowToVideoRatio(ImVec2 panel, int windowWidth, int windowHeight, float ratio,
                                          ImVec2 minSize);

    // An image width cut to a multiple of 4 pixels, the height following the ratio.
    static ImVec2 RoundImageSize(float width, float ratio);

    // The part of a slot's picture that goes into a texture, from the
    // top-left corner: all of it, or nothing when it is larger than the
    // texture in either direction (a cropped picture is never shown).
    static SDL_Rect CopyRect(int slotWidth, int slotHeight, int textureWidth, int textureHeight);

    // The ring (shared with the capture thread).
    static ZocRgb32FrameBuffer& FrameBuffer();

    // Figures since the last reset, for benchmarks and the debug log.
    struct Stats {
        uint64_t framesShown = 0;   // frames uploaded and presented
        uint64_t framesSkipped = 0; // frame numbers never shown (dropped or overtaken)
        uint64_t staleUploads = 0;  // a frame uploaded while a newer one already waited
        static constexpr int kLatencySamples = 8192;
        // From the camera's publication of each shown frame (the latest
        // samples, one index per frame): to the end of its conversion on the
        // capture thread, to the main thread taking it from the ring, to the
        // end of its upload, and to the present that showed it.
        uint32_t convertedUs[kLatencySamples] = {};
        uint32_t pickedUs[kLatencySamples] = {};
        uint32_t uploadedUs[kLatencySamples] = {};
        uint32_t latencyUs[kLatencySamples] = {};
        uint64_t latencyCount = 0;
    };
    static const Stats& GetStats();
    static void ResetStats();

private:
    static void OnFrame(void* userData, const ZomCameraFrame& frame, uint64_t timestampNs,
                        uint64_t frameCount);
    static bool UploadNextFrame();
    static void Layout(int width, int height);
    static void DrawFrameCount(ImVec2 imagePos, ImVec2 imageSize);
};
