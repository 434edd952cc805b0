#pragma once
#include "platform/linux/ZomCameraBackendI.h"

// Cameras of /dev/video*: capture devices that stream.
class ZomV4l2CameraBackend : public ZomCameraBackendI {
public:
    static constexpr const char* kIdPrefix = "v4l2:";

    void List(std::vector<ZomCameraInfo>& cameras) override;
    bool Owns(const std::string& id) const override;
    std::unique_ptr<ZomCameraDeviceI> Open(const std::string& id, const ZomCameraSpec& requested,
                                           std::string& error) override;

    // Whether the video node (/dev/videoN) is a Tovi's camera, by the name the
    // kernel shows for it.
    static bool IsToviCameraNode(const std::string& node);
};
