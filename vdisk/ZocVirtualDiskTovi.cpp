/*
 * Wires the virtual disk into the application. Initialize sets the image path under the
 * preferences folder and registers the control and read/write message handlers. Mount and UnMount
 * open or close the device-side image around the insert and eject notifications. Mount depends on
 * the path that Initialize sets.
 */
#include "vdisk/ZocVirtualDiskTovi.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "app/ZocUtils.h"
#include "device/protocol/ZocToviMsg.h"
#include "vdisk/ZocHostDiskImage.h"
#include "vdisk/ZocToviDiskControl.h"
#include "vdisk/ZocToviDiskImage.h"

namespace ZocVirtualDisk {

namespace {

// Size in MiB passed to ForceOpen when a new image has to be created.
constexpr uint32_t kNewImageMiB = 33;

void WarnToast(const char* text) {
    ZocNotice::Toast(ZocNotice::Kind::Warning, 3000, text);
}

} // namespace

void Initialize(const std::string& prefPath) {
    ZocHostDiskImage::s_filePath = ZocUtils::String::CombinePath(prefPath, "vdisk.img");
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::MscDiskControl, ZocToviDiskControl::OnResponse);
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::DiskRead10, ZocToviDiskImage::OnDiskRead10);
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::DiskWrite10, ZocToviDiskImage::OnDiskWrite10);
}

void Finalize() {}

namespace Tovi {

bool IsMounted() {
    return ZocToviDiskImage::IsOpen();
}

bool Mount() {
    const std::string& path = ZocHostDiskImage::s_filePath;
    if (!ZocToviDiskImage::Open(path)) {
        // ForceOpen creates a fresh image only when none is usable, and moves
        // an existing one aside rather than formatting over it.
        if (!ZocHostDiskImage::ForceOpen(path, kNewImageMiB)) {
            WarnToast("Failed to create the disk image");
            return false;
        }
        // The host-side handle from ForceOpen is closed before the device-side class reopens the
        // same path.
        ZocHostDiskImage::Close();
        if (!ZocToviDiskImage::Open(path)) {
            WarnToast("Failed to open the disk image");
            return false;
        }
    }
    // A refused insertion closes the image again below, so IsMounted then reports false.
    if (ZocToviDiskControl::NotifyDiskInserted()) {
        ZocLog::Application().Info("Virtual disk was inserted to the device");
        return true;
    }
    // The exchange told the user why.
    ZocToviDiskImage::Close();
    return false;
}

bool UnMount() {
    if (!ZocGlobals::toviConnected)
        return true;
    const bool wasOpen = ZocToviDiskImage::IsOpen();
    // The eject is announced even when no image is open; in that case its result is returned
    // without closing or logging.
    const bool r = ZocToviDiskControl::NotifyDiskEjected();
    if (!wasOpen)
        return r;
    ZocToviDiskImage::Close();
    ZocLog::Application().Info("Virtual disk was ejected from the device %s", r ? "" : "not clearly");
    return r;
}

} // namespace Tovi
} // namespace ZocVirtualDisk
