/*
 * Keeps one process-wide list of camera backends, V4L2 first and then the simulated one, which
 * callers can extend or shrink. `GetCameras` gathers each backend's cameras in list order. `Open`
 * hands an id to the first backend that owns it. Both work on a copy of the list taken under a
 * mutex, so they call backends without holding the lock while add and remove stay safe to call at
 * the same time.
 */
#include "platform/linux/ZomCamera.h"

#include "platform/linux/ZomSimCameraBackend.h"
#include "platform/linux/ZomV4l2CameraBackend.h"

#include <algorithm>
#include <mutex>

namespace {
// Returned from a function so the mutex is constructed on first use rather than relying on static
// initialisation order.
std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}

// Built once on first call; added backends follow the two built-in ones.
std::vector<std::shared_ptr<ZomCameraBackendI>>& Backends() {
    static std::vector<std::shared_ptr<ZomCameraBackendI>> backends{std::make_shared<ZomV4l2CameraBackend>(),
                                                                    std::make_shared<ZomSimCameraBackend>()};
    return backends;
}

// The copy holds its own `shared_ptr`s, so a backend removed meanwhile stays valid until the
// caller's loop finishes.
std::vector<std::shared_ptr<ZomCameraBackendI>> Snapshot() {
    std::lock_guard lock(Mutex());
    return Backends();
}
} // namespace

std::vector<ZomCameraInfo> ZomCamera::GetCameras() {
    std::vector<ZomCameraInfo> cameras;
    for (auto& backend : Snapshot())
        backend->List(cameras);
    return cameras;
}

std::unique_ptr<ZomCameraDeviceI> ZomCamera::Open(const std::string& id, const ZomCameraSpec& requested,
                                                  std::string& error) {
    // The first backend whose `Owns` accepts the id handles it, including reporting any failure in
    // `error`; later backends are not tried.
    for (auto& backend : Snapshot())
        if (backend->Owns(id))
            return backend->Open(id, requested, error);
    error = "No such camera: " + id;
    return nullptr;
}

void ZomCamera::AddBackend(std::shared_ptr<ZomCameraBackendI> backend) {
    std::lock_guard lock(Mutex());
    Backends().push_back(std::move(backend));
}

void ZomCamera::RemoveBackend(const std::shared_ptr<ZomCameraBackendI>& backend) {
    std::lock_guard lock(Mutex());
    auto& list = Backends();
    // Erases every entry equal to this pointer; an unknown pointer leaves the list unchanged.
    list.erase(std::remove(list.begin(), list.end(), backend), list.end());
}

bool ZomCamera::Reset(std::string& error) {
    // Every listing walks the devices afresh, so there is no cached state to
    // drop; open cameras keep their own handles.
    error.clear();
    // Succeeds unconditionally; the backend list itself is not touched.
    return true;
}
