/*
 * Lists and opens the V4L2 cameras under /dev. List probes each /dev/video* node and reports those
 * that both capture and stream, with ids made of kIdPrefix and the node path; Open strips that
 * prefix again and passes the path to ZomV4l2Camera::Open. Nodes that cannot be opened for lack of
 * permission are reported only when sysfs names them as a Tovi camera.
 */
#include "platform/linux/ZomV4l2CameraBackend.h"

#include "platform/linux/ZomV4l2Camera.h"

#include "app/ZocDeviceAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool ZomV4l2CameraBackend::IsToviCameraNode(const std::string& node) {
    // The kernel names the node after the camera ("Tovi (ID)") in sysfs,
    // readable without opening the node.
    const std::string sysfs = "/sys/class/video4linux/" + node.substr(node.rfind('/') + 1) + "/name";
    std::ifstream in(sysfs);
    std::string name;
    std::getline(in, name);
    return name.find("Tovi") != std::string::npos;
}

void ZomV4l2CameraBackend::List(std::vector<ZomCameraInfo>& cameras) {
    DIR* dir = opendir("/dev");
    if (!dir)
        return;
    std::vector<std::string> nodes;
    while (dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, "video", 5) == 0)
            nodes.push_back(std::string("/dev/") + entry->d_name);
    closedir(dir);
    // Sorted by string, so the order is stable between calls; "video10" comes before "video2".
    std::sort(nodes.begin(), nodes.end());
    for (const std::string& node : nodes) {
        int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Only the Tovi's own camera is our business.
            if (ZocDeviceAccess::IsDenied(errno) && IsToviCameraNode(node))
                ZocDeviceAccess::Report(node, "camera", EACCES);
            continue;
        }
        v4l2_capability caps{};
        if (ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
            uint32_t deviceCaps =
                (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            if ((deviceCaps & V4L2_CAP_VIDEO_CAPTURE) && (deviceCaps & V4L2_CAP_STREAMING)) {
                // The card field need not end in a NUL, so strnlen keeps the name within its fixed
                // size.
                std::string name(reinterpret_cast<const char*>(caps.card),
                                 strnlen(reinterpret_cast<const char*>(caps.card), sizeof(caps.card)));
                cameras.push_back({kIdPrefix + node, name});
            }
        }
        ::close(fd);
    }
}

bool ZomV4l2CameraBackend::Owns(const std::string& id) const {
    // rfind from position 0 only matches at the start, so this is a prefix test:
    // "v4l2:/dev/video0" is owned, "x-v4l2:" is not.
    return id.rfind(kIdPrefix, 0) == 0;
}

std::unique_ptr<ZomCameraDeviceI>
ZomV4l2CameraBackend::Open(const std::string& id, const ZomCameraSpec& requested, std::string& error) {
    return ZomV4l2Camera::Open(id.substr(std::strlen(kIdPrefix)), requested, error);
}
