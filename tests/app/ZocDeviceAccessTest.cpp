// Device files the user may not open: the operator is told once per file,
// naming the file and the fix, whichever open path meets the refusal.
#include "app/ZocDeviceAccess.h"
#include "app/AppTestLog.h"
#include "device/transport/ZocCommPort.h"
#include "device/transport/ZocToviUtils.h"
#include "platform/linux/ZomHid.h"
#include "platform/linux/ZomV4l2Camera.h"
#include "ui/ZocModalDialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Files that this thread may not open for reading and writing: owned by
// another user, mode 0600. Tests run as root here, so the thread also drops
// the capabilities that would bypass the file's mode (from its effective set
// only, restored at destruction); as any other user, mode 0000 does it.
class DeniedFiles {
public:
    DeniedFiles() {
        if (geteuid() != 0)
            return;
        mHeader.version = _LINUX_CAPABILITY_VERSION_3;
        mHeader.pid = 0;
        if (syscall(SYS_capget, &mHeader, mSaved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {mSaved[0], mSaved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        mDropped = syscall(SYS_capset, &mHeader, reduced) == 0;
    }
    ~DeniedFiles() {
        if (mDropped)
            syscall(SYS_capset, &mHeader, mSaved);
    }

    // A new file nobody here may open; empty when the set-up failed.
    std::string Make(const std::string& name) {
        const std::string path = mFolder.File(name);
        WriteTextFile(path, "");
        if (geteuid() == 0) {
            if (!mDropped || chmod(path.c_str(), 0600) != 0 || chown(path.c_str(), 65534, 65534) != 0)
                return {};
        } else if (chmod(path.c_str(), 0) != 0) {
            return {};
        }
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd >= 0) {
            ::close(fd);
            return {};
        }
        return errno == EACCES ? path : std::string();
    }
    std::string Missing(const std::string& name) const { return mFolder.File(name); }

private:
    TempFolder mFolder;
    __user_cap_header_struct mHeader{};
    __user_cap_data_struct mSaved[2]{};
    bool mDropped = false;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct OpenPath {
    const char* name;
    const char* what; // as the message names the device
    // Tries to open `path`; checks what the path itself returns.
    std::function<void(const std::string& path)> open;
};

const OpenPath kOpenPaths[] = {
    {"serial probe", "serial port",
     [](const std::string& path) { EXPECT_EQ(ZocToviUtils::GetToviIdHash(path), 0u); }},
    {"session serial port", "serial port",
     [](const std::string& path) {
         ZocCommPort port;
         ZocCaptureResponse response = port.Open(path);
         EXPECT_FALSE(response.success);
         // The dialog already says it all: the session shows no second one.
         EXPECT_TRUE(response.told);
         EXPECT_NE(response.message.find(path), std::string::npos) << response.message;
     }},
    {"camera", "camera",
     [](const std::string& path) {
         std::string error;
         EXPECT_EQ(ZomV4l2Camera::Open(path, ZomCameraSpec{}, error), nullptr);
         EXPECT_TRUE(ZocDeviceAccess::IsDeniedError(error)) << error;
     }},
    {"HID interface", "HID interface",
     [](const std::string& path) {
         ZomHid::DeviceInfo device;
         device.path = path;
         std::string error;
         EXPECT_EQ(ZomHid::Open(device, error), nullptr);
         EXPECT_TRUE(ZocDeviceAccess::IsDeniedError(error)) << error;
     }},
};

} // namespace

TEST(ZocDeviceAccess, RefusedOpenIsReportedOncePerDeviceFile) {
    DeniedFiles files;
    ZocUi::ModalDialog::Clear();
    int index = 0;
    for (const OpenPath& c : kOpenPaths) {
        SCOPED_TRACE(c.name);
        const std::string path = files.Make("node" + std::to_string(index++));
        if (path.empty())
            GTEST_SKIP() << "cannot make a file this test may not open";
        const std::string line =
            "No permission to open " + path + " (the Tovi's " + std::string(c.what) + ")";
        AppTestLog log;
        const size_t dialogs = ZocUi::ModalDialog::GetPendingCount();
        c.open(path);
        c.open(path); // discovery retries every second: no second message
        EXPECT_EQ(Count(log.Since(), line), 1u) << log.Since();
        EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), dialogs + 1);

        // Once the file opened, a later refusal is told again.
        ZocDeviceAccess::Opened(path);
        c.open(path);
        EXPECT_EQ(Count(log.Since(), line), 2u);
        EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), dialogs + 2);
    }
    ZocUi::ModalDialog::Clear();
}

TEST(ZocDeviceAccess, OtherFailuresAreNotPermissionMessages) {
    DeniedFiles files;
    ZocUi::ModalDialog::Clear();
    AppTestLog log;
    const std::string missing = files.Missing("ttyUSB9");
    EXPECT_EQ(ZocToviUtils::GetToviIdHash(missing), 0u);
    ZocCommPort port;
    ZocCaptureResponse response = port.Open(missing);
    EXPECT_FALSE(response.success);
    EXPECT_FALSE(response.told);
    EXPECT_FALSE(ZocDeviceAccess::Report(missing, "serial port", ENOENT));
    EXPECT_TRUE(ZocDeviceAccess::Report(missing, "serial port", EPERM));
    EXPECT_EQ(ZocUi::ModalDialog::GetPendingCount(), 1u);
    EXPECT_EQ(Count(log.Since(), "System: No permission to open"), 1u) << log.Since();
    ZocUi::ModalDialog::Clear();
}

TEST(ZocDeviceAccess, MessageNamesTheFileAndTheFix) {
    const std::string text = ZocDeviceAccess::Message("/dev/hidraw3", "HID interface");
    for (const char* part : {"/dev/hidraw3", "HID interface", "udev rule", "70-zorvanetovi.rules",
                             "unplug the Tovi and plug it in again"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}
