#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ZocVideoCaptureI;
struct ZomCameraFrame;

// Screenshots: the next camera frame, converted to RGBA on the capture
// thread, written as a PNG into the pictures folder by a worker thread,
// the outcome reported in a notification.
class ZocScreenSnapshot {
public:
    static constexpr int kNotificationMs = 4000;
    static constexpr int kCoolDownMs = 1000; // after the notification, before the next screenshot

    // The capture the frames come from (null detaches).
    static void SetVideoCapture(ZocVideoCaptureI* capture);
    // Arms a one-shot frame consumer; does nothing while a screenshot is
    // armed or busy, or when no Tovi is connected.
    static void TakeSnapshot();
    // The Tovi went away: a screenshot armed and still waiting for its frame
    // is dropped (it would otherwise take the first frame after the next
    // connect), with a notification. Any thread but the capture's consumers.
    static void CancelArmed();
    // True from TakeSnapshot until the facility is idle again.
    static bool IsBusy();
    // Waits for a worker thread still running (application end).
    static void Finalize();

    // Converts a camera frame to RGBA rows of width × 4 bytes; false when
    // its format cannot be converted.
    static bool ConvertToRgba(const ZomCameraFrame& frame, std::vector<uint8_t>& rgba, std::string& error);
    // Writes RGBA pixels as a PNG; returns the encoder's code (0 success,
    // 79 the file cannot be opened for writing).
    static unsigned SavePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);
    // The notification text for the outcome of SavePng.
    static std::string ResultText(unsigned code, const std::string& path, const std::string& folder);
};
