/*
 * Builds one simulated device from its parts. Start picks an id whose control socket is free, then
 * Plug starts the serial link, camera, audio and HID endpoints and writes the registry entry that
 * describes them. Unplug removes the entry and stops the endpoints, while the control socket stays
 * open. Run hands every control line to ZotSimCommands and stops serving after a command sets
 * mQuit. Shared-memory names carry the pid and a random nonce, and RemoveStaleShm deletes those
 * whose pid no longer exists.
 */
#include "sim/ZotSimDevice.h"

#include "sim/ZotSimCommands.h"
#include "sim/ZotSimIdentity.h"
#include "sim/ZotSimLink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <nlohmann/json.hpp>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
// 16 hexadecimal digits from the kernel's random source.
std::string RandomNonce() {
    uint64_t value = 0;
    // If getrandom returns fewer bytes, two draws of std::random_device fill the upper and lower
    // halves instead.
    if (getrandom(&value, sizeof value, 0) != ssize_t(sizeof value)) {
        std::random_device device;
        value = (uint64_t(device()) << 32) | device();
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string Hex64(uint64_t v) {
    char text[24];
    // For example, 255 becomes "0x00000000000000FF".
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}
} // namespace

// mCamera keeps mTarget and mLog. Both are declared before it in the class, so they are built
// first.
ZotSimDevice::ZotSimDevice(const ZotSimOptions& options)
    : mOptions(options), mTarget(options.columns, options.rows), mCamera(mTarget, mLog),
      mShmNonce(RandomNonce()) {
    mLog.SetEcho(options.verbose);
}

ZotSimDevice::~ZotSimDevice() {
    Shutdown();
}

std::string ZotSimDevice::ShmName(const char* stream) const {
    // The pid comes right after the prefix, e.g. "/zorvanetovi-sim-1234-<nonce>-<id>-camera", so
    // RemoveStaleShm can parse it.
    return "/zorvanetovi-sim-" + std::to_string(getpid()) + "-" + mShmNonce + "-" + mId + "-" + stream;
}

// Shared-memory objects of simulators that died without cleaning up.
void ZotSimDevice::RemoveStaleShm() {
    DIR* dir = opendir("/dev/shm");
    if (dir == nullptr)
        return;
    const std::string prefix = "zorvanetovi-sim-";
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // Only ESRCH (no such process) counts as dead. A process of another user gives EPERM and
        // its objects are kept.
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            shm_unlink(("/" + name).c_str());
    }
    closedir(dir);
}

bool ZotSimDevice::Start(std::string& error) {
    if (!mOptions.targetLayout.empty() && !mTarget.SetKeyboardLayout(mOptions.targetLayout, error)) {
        error = "--target-layout: " + error;
        return false;
    }
    // Stale shared memory and registry entries are cleared before this device registers itself.
    if (!mRegistry.Initialize(mOptions.runtimeDir, error))
        return false;
    RemoveStaleShm();
    mRegistry.RemoveStaleEntries();
    // Without --uid take the first id whose control socket nobody serves.
    for (int k = 0;; ++k) {
        // Without --uid this tries kDefaultUid, kDefaultUid+1 and so on, up to 256 ids, failing
        // with the last Open's error. With --uid, a taken socket fails at once.
        mUid = mOptions.uidGiven ? mOptions.uid : ZotSimOptions::kDefaultUid + uint64_t(k);
        mId = ZotSimIdentity::MakeId(mUid, mOptions.avVersion.major, mOptions.avVersion.minor);
        if (mControl.Open(mRegistry.SocketPath(mId, ".ctl"), error))
            break;
        if (mOptions.uidGiven || k >= 255)
            return false;
    }
    mLog.Add("simulated Tovi %s (uid %s)", mId.c_str(), Hex64(mUid).c_str());
    // The control socket is closed again, so a failed start leaves no socket file.
    if (!Plug(error)) {
        mControl.Close();
        return false;
    }
    return true;
}

void ZotSimDevice::Run() {
    // The handler runs on the control thread. Once a command has set mQuit, Stop signals the
    // wake-up, and Serve delivers the queued answers before returning.
    mControl.Serve([this](const std::string& line) {
        std::string answer = HandleCommand(line);
        if (mQuit)
            mControl.Stop();
        return answer;
    });
}

void ZotSimDevice::Shutdown() {
    Unplug();
    mControl.Close();
}

bool ZotSimDevice::Plug(std::string& error) {
    // Plug does nothing when already plugged. Each failure stops what has already started. The
    // registry entry is written last, so it appears only when all endpoints run.
    if (mPlugged)
        return true;
    const std::string label = ZotSimIdentity::DeviceName(mId);
    mLink = std::make_unique<ZotSimLink>(mTarget, mLog, mOptions, mUid);
    if (!mLink->Start(error)) {
        mLink.reset();
        return false;
    }
    // The serial path is read here because RegistryJson and Status report it.
    mSerialPath = mLink->GetSerialPath();
    if (mOptions.video && !mCamera.Start(ShmName("camera"), mOptions.width, mOptions.height, mOptions.fps,
                                         mOptions.videoSlots, label, error)) {
        mLink.reset();
        return false;
    }
    if (mOptions.audio && !mAudio.Start(ShmName("audio"), mOptions.toneHz, mOptions.tone, error)) {
        mCamera.Stop();
        mLink.reset();
        return false;
    }
    if (!mHid.Start(
            mRegistry.SocketPath(mId, ".hid"),
            [this](uint8_t code, bool known) {
                mLog.Add("hid: resolution code %u%s", code, known ? "" : " (unknown, refused)");
            },
            error) ||
        !mRegistry.Write(mId, RegistryJson(), error)) {
        mHid.Stop();
        mAudio.Stop();
        mCamera.Stop();
        mLink.reset();
        return false;
    }
    mPlugged = true;
    mLog.Add("plugged in: serial %s", mSerialPath.c_str());
    return true;
}

void ZotSimDevice::Unplug() {
    if (!mPlugged)
        return;
    // The registry entry goes first, so it no longer lists endpoints while they are being stopped.
    mRegistry.Remove(mId);
    mHid.Stop();
    if (mLink)
        mLink->Stop();
    mLink.reset();
    mCamera.Stop();
    mAudio.Stop();
    mPlugged = false;
    mLog.Add("unplugged");
}

std::string ZotSimDevice::RegistryJson() const {
    nlohmann::json j;
    const std::string name = ZotSimIdentity::DeviceName(mId);
    j["format"] = 1;
    j["id"] = mId;
    j["uid"] = Hex64(mUid);
    j["pid"] = getpid();
    ZotSimRegistry::ProcessIdentity self;
    // "exe" and "start" are written only when the process identity can be read.
    if (ZotSimRegistry::ReadProcessIdentity(getpid(), self)) {
        j["exe"] = self.name;
        j["start"] = self.start;
    }
    j["serial"] = mSerialPath;
    // Camera and audio entries exist only when enabled. Their shm names come from ShmName, which
    // gives the same names the endpoints were started with because pid and nonce do not change.
    if (mOptions.video)
        j["camera"] = {{"name", name},
                       {"shm", ShmName("camera")},
                       {"format", "YUY2"},
                       {"width", mOptions.width},
                       {"height", mOptions.height},
                       {"fps", mOptions.fps}};
    if (mOptions.audio)
        j["audio"] = {{"name", name},
                      {"shm", ShmName("audio")},
                      {"format", "S16LE"},
                      {"rate", ZotSimAudio::kRate},
                      {"channels", ZotSimAudio::kChannels}};
    j["hid"] = {{"socket", mRegistry.SocketPath(mId, ".hid")},
                {"vendorId", 13407},
                {"productId", 8496},
                {"serial", mId}};
    j["control"] = mRegistry.SocketPath(mId, ".ctl");
    return j.dump(2);
}

std::string ZotSimDevice::Status() const {
    std::ostringstream s;
    s << "id: " << mId << "\n";
    s << "uid: " << Hex64(mUid) << "\n";
    s << "plugged: " << (mPlugged ? "yes" : "no") << "\n";
    // Registry and serial show "-" while unplugged. The link's own lines appear only while a link
    // exists.
    s << "registry: " << (mPlugged ? mRegistry.EntryPath(mId) : std::string("-")) << "\n";
    s << "serial: " << (mPlugged ? mSerialPath : std::string("-")) << "\n";
    if (mLink)
        s << mLink->Status();
    s << "camera: " << (mCamera.IsRunning() ? mCamera.GetMode() : std::string("off")) << ", frames "
      << mCamera.GetFrameCount() << "\n";
    s << "audio: " << (mAudio.IsRunning() ? (mAudio.IsTone() ? "tone" : "silence") : "off") << ", blocks "
      << mAudio.GetBlockCount() << "\n";
    s << "edid code: " << mHid.GetLastCode() << "\n";
    s << "keyboard: " << mTarget.KeyboardStatus() << "\n";
    s << "mouse: " << mTarget.MouseStatus() << "\n";
    return s.str();
}

std::string ZotSimDevice::HandleCommand(const std::string& line) {
    return ZotSimCommands::Run(*this, line);
}
