/*
 * Lists and opens the HID devices of one vendor and product id, from SDL's hidapi and from the
 * simulated Tovis of ZomSimDeviceRegistry. Enumerate wraps its SDL scan in its own SDL_hid_init
 * and SDL_hid_exit pair. Open leaves one init reference held, for the returned ZomSdlHidDevice to
 * release. DeviceInfo.simulated decides whether Open treats the path as a ZomSimHidDevice socket
 * or as a node for SDL. Widen turns the registry's UTF-8 serial into wide text like SDL's serials.
 */
#include "platform/linux/ZomHid.h"

#include "app/ZocDeviceAccess.h"

#include "platform/linux/ZomSdlHidDevice.h"
#include "platform/linux/ZomSimDeviceRegistry.h"
#include "platform/linux/ZomSimHidDevice.h"

#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char* kOnlyControllersHint = "SDL_HIDAPI_ENUMERATE_ONLY_CONTROLLERS";
} // namespace

std::wstring ZomHid::Widen(const std::string& text) {
    std::wstring wide;
    size_t i = 0;
    // Decodes one code point per round from its lead byte; e.g. C3 A9 gives extra 1 and code 0x03,
    // then 0x03 << 6 | 0x29 = 0xE9.
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // Lead bytes 0x80-0xBF and 0xF8-0xFF get 4, which the validity check below always rejects.
        size_t extra = lead < 0x80           ? 0
                       : (lead >> 5) == 0x6  ? 1
                       : (lead >> 4) == 0xE  ? 2
                       : (lead >> 3) == 0x1E ? 3
                                             : 4;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        // A sequence cut off by the end of the text is invalid too: a lone "\xC3" at the end gives
        // U+FFFD.
        bool valid = extra < 4 && i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Only the lead byte is skipped, so the bytes after it are tried again as lead bytes.
        if (!valid) {
            wide += wchar_t(0xFFFD);
            ++i;
            continue;
        }
        wide += wchar_t(code);
        i += extra + 1;
    }
    return wide;
}

void ZomHid::Prepare() {
    SDL_SetHint(kOnlyControllersHint, "0");
}

bool ZomHid::Enumerate(uint16_t vendorId, uint16_t productId, std::vector<DeviceInfo>& devices,
                       std::string& error) {
    // Every HID device, not only game controllers. SDL's hints are a list
    // its own threads read without a lock: set once, on the main thread, by
    // Prepare; here only when that was not done (tests without a program).
    const char* onlyControllers = SDL_GetHint(kOnlyControllersHint);
    if (!onlyControllers || std::strcmp(onlyControllers, "0") != 0)
        Prepare();
    if (SDL_hid_init() != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_hid_device_info* list = SDL_hid_enumerate(vendorId, productId);
    // Only exact id matches that have a path are kept, whatever else the scan returns.
    for (SDL_hid_device_info* item = list; item; item = item->next) {
        if (item->vendor_id != vendorId || item->product_id != productId || !item->path)
            continue;
        DeviceInfo info;
        info.path = item->path;
        info.vendorId = item->vendor_id;
        info.productId = item->product_id;
        if (item->serial_number)
            info.serial = item->serial_number;
        devices.push_back(std::move(info));
    }
    SDL_hid_free_enumeration(list);
    SDL_hid_exit();

    // Simulated devices come after SDL's, in the registry's id order, and only those with a HID
    // socket and matching ids.
    for (const ZomSimDeviceRegistry::Entry& entry : ZomSimDeviceRegistry::List()) {
        if (entry.hidSocket.empty() || entry.hidVendorId != vendorId || entry.hidProductId != productId)
            continue;
        DeviceInfo info;
        info.path = entry.hidSocket;
        info.vendorId = vendorId;
        info.productId = productId;
        info.serial = Widen(entry.hidSerial);
        info.simulated = true;
        devices.push_back(std::move(info));
    }
    return true;
}

std::unique_ptr<ZomHidDeviceI> ZomHid::Open(const DeviceInfo& device, std::string& error) {
    if (device.simulated) {
        auto sim = std::make_unique<ZomSimHidDevice>();
        if (!sim->Connect(device.path)) {
            error = sim->GetError();
            return nullptr;
        }
        return sim;
    }
    // A hidraw node the user may not open: say so, naming the file (the
    // HID layer's own error does not tell why).
    if (!device.path.empty() && device.path[0] == '/') {
        // This open only learns the errno for the access report; the descriptor is closed at once
        // and the real open goes through SDL below.
        const int fd = ::open(device.path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && ZocDeviceAccess::Report(device.path, "HID interface", errno)) {
            error = ZocDeviceAccess::DeniedError(device.path);
            return nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            ZocDeviceAccess::Opened(device.path);
        }
    }
    // The HID layer stays initialised while the device is open.
    if (SDL_hid_init() != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_hid_device* handle = SDL_hid_open_path(device.path.c_str(), 0);
    if (!handle) {
        error = SDL_GetError();
        SDL_hid_exit();
        return nullptr;
    }
    return std::make_unique<ZomSdlHidDevice>(handle);
}
