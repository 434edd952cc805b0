/*
 * Reports a refused open of a Tovi device file once per path. Report logs it and shows a dialog
 * only on the first denial, recording the path in a mutex-guarded set, and Opened removes it so a
 * later refusal is reported again. DeniedError builds an error text with a fixed prefix that
 * IsDeniedError recognizes.
 */
#include "app/ZocDeviceAccess.h"

#include "app/ZocLog.h"
#include "app/ZocNotice.h"

#include <cerrno>

std::mutex ZocDeviceAccess::sMutex;
std::set<std::string> ZocDeviceAccess::sReported;

bool ZocDeviceAccess::IsDenied(int error) {
    return error == EACCES || error == EPERM;
}

std::string ZocDeviceAccess::Message(const std::string& path, const char* what) {
    return "Zorvane Tovi may not open " + path + ", the Tovi's " + what +
           ".\n\n"
           "The udev rule installed with the zorvanetovi package gives the user logged in at\n"
           "this computer access to the Tovi's devices. Install the package (or copy\n"
           "70-zorvanetovi.rules to /etc/udev/rules.d/ and run \"sudo udevadm control --reload\"),\n"
           "then unplug the Tovi and plug it in again.";
}

namespace {
constexpr const char* kDeniedPrefix = "no permission to open ";
}

std::string ZocDeviceAccess::DeniedError(const std::string& path) {
    return kDeniedPrefix + path;
}

bool ZocDeviceAccess::IsDeniedError(const std::string& error) {
    // rfind from position 0 matches only at the start, so this is a prefix test: "no permission to
    // open /dev/ttyACM0" gives true.
    return error.rfind(kDeniedPrefix, 0) == 0;
}

bool ZocDeviceAccess::Report(const std::string& path, const char* what, int error) {
    if (!IsDenied(error))
        return false;
    {
        std::lock_guard<std::mutex> lock(sMutex);
        // insert's second is false when the path is already in the set, so a repeat denial still
        // returns true but shows nothing.
        if (!sReported.insert(path).second)
            return true;
    }
    // The log and dialog run after the lock's scope ends, so they do not hold sMutex.
    ZocLog::System().Error("No permission to open %s (the Tovi's %s); the udev rule of the package grants it",
                           path.c_str(), what);
    ZocNotice::Dialog(kTitle, Message(path, what));
    return true;
}

void ZocDeviceAccess::Opened(const std::string& path) {
    std::lock_guard<std::mutex> lock(sMutex);
    sReported.erase(path);
}
