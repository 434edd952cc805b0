#pragma once
#include "media/screentext/ZotScreenTextPrep.h"

#include <imgui.h>

#include <string>

class ZocVideoCaptureI;

// "Copy Screen Text": the text of the newest video frame (or of a region
// the operator drags on the video panel) read on a worker thread and put on
// the clipboard, with a notification showing its first line and length.
// One reading at a time: a request while one runs is refused with a
// notification. The GUI never waits for the engine.
class ZocScreenTextReader {
public:
    static constexpr int kNotificationMs = 5000;
    static constexpr int kFirstLineChars = 60; // of the first line shown in the notification
    static constexpr int kFrameWaitMs = 5000;  // for the frame to read, then the request ends

    // The capture the frames come from (null detaches).
    static void SetVideoCapture(ZocVideoCaptureI* capture);
    // Reads the next frame, the whole of it or `region` (frame pixels).
    // False (with a notification) while a reading runs or when no Tovi is
    // connected.
    static bool Request(ZotScreenTextPrep::Rect region = {});
    // The region variant: the next left-button drag on the video panel
    // chooses the region (Escape cancels). Capture must be off.
    static void BeginRegionSelection();
    static bool IsSelectingRegion();
    static bool IsBusy();
    // Main thread, once per GUI frame: draws the region being dragged over
    // the panel's image (at `imageMin`, `imageSize` on the screen, showing
    // a frame of `frameWidth` x `frameHeight`) and handles the drag.
    // The left button went down at (x, y) (screen points) while a region
    // is being chosen: where the drag starts, even when the pointer moved on
    // before the next GUI frame. Main thread.
    static void OnLeftButtonDown(float x, float y);
    static void DrawRegionSelection(ImVec2 imageMin, ImVec2 imageSize, int frameWidth, int frameHeight);
    // Main thread, once per GUI frame: a finished reading goes to the
    // clipboard and its notification is shown.
    static void DeliverOnMainThread();
    // Waits for a reading still running (application end).
    static void Finalize();

    // The notification for a reading: the count and the first line, or
    // why nothing was copied.
    static std::string ResultText(bool ok, const std::string& text, const std::string& error);
    // Frame pixels of a rectangle dragged from `a` to `b` (screen points)
    // over an image at `imageMin` of `imageSize` showing a frame of
    // `frameWidth` x `frameHeight`; clamped to the frame.
    static ZotScreenTextPrep::Rect ToFrameRect(ImVec2 a, ImVec2 b, ImVec2 imageMin, ImVec2 imageSize,
                                               int frameWidth, int frameHeight);
};
