#pragma once
#include "platform/linux/ZomCameraSpec.h"

#include <chrono>
#include <string>
#include <thread>

// An open camera of the camera layer. Not thread-safe: the video capture
// serialises its calls (WaitForFrame runs on the capture thread too).
class ZomCameraDeviceI {
public:
    enum class Acquire { Frame, NoFrame, Lost };

    virtual ~ZomCameraDeviceI() = default;
    // The format actually granted at open.
    virtual ZomCameraSpec GetSpec() const = 0;
    // Takes the next frame without waiting. Frames are YUY2.
    virtual Acquire AcquireFrame(ZomCameraFrame& frame) = 0;
    virtual void ReleaseFrame(ZomCameraFrame& frame) = 0;
    // Sleeps until a frame may be ready or `timeoutMs` passed; true when
    // woken early. A camera that cannot tell just sleeps.
    virtual bool WaitForFrame(int timeoutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    // The camera disappeared while open (unplugged, or its producer ended).
    virtual bool IsLost() const = 0;
};
