/*
 * Implements the functions that ZocControlServer's Deps call on its client threads. Anything that
 * touches program state, such as typing, keys, mouse, the ATX switches, the disk image and
 * recording, runs as a main-thread task through OnMain with a time limit. The client thread then
 * polls the key sender's queue or the power LED until the action is done. Status combines values
 * other threads may read with a snapshot of main-thread values that is refreshed in the
 * background. Screen text comes from a one-off frame consumer on the video capture and is read by
 * mEngine on a thread of lower priority.
 */
#include "app/ZocControlService.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocMainThreadTasks.h"
#include "app/ZocSettings.h"
#include "app/ZocVersion.h"
#include "device/sideports/ZocToviSideGpio.h"
#include "device/transport/ZocToviDevice.h"
#include "input/ZocHidCapture.h"
#include "input/ZocKeySender.h"
#include "input/ZocTextPaste.h"
#include "media/ZocAvRecorder.h"
#include "media/ZocScreenSnapshot.h"
#include "media/ZocVideoCaptureI.h"
#include "media/ZocVideoPanel.h"
#include "platform/linux/ZomCameraSpec.h"
#include "ui/ZocVirtualDiskDialog.h"
#include "vdisk/ZocHostDiskImage.h"
#include "vdisk/ZocHostFileSystem.h"
#include "vdisk/ZocVirtualDiskTovi.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using Outcome = ZocControlServer::Outcome;
using Protocol = ZocControlProtocol;
using Clock = std::chrono::steady_clock;

namespace {
// The nice value given to the thread that reads screen text.
constexpr int kReadingNice = 10; // as Copy Screen Text's readings
// The most entries disk-ls returns for one folder.
constexpr size_t kMaxListEntries = 10000;
// Added per byte to a 10 s base when waiting for a typed piece; a 1000-byte piece gets 30 s.
constexpr int kTypedMsPerByte = 20; // a generous bound for the slowest link

Outcome NotAnswered() {
    return Outcome::Fail(Protocol::NotDone, "the program did not answer in time");
}

// Runs `fn` (which must own what it touches) on the main thread and returns
// its outcome, or a failure when it did not run within `timeoutMs`.
template <typename Fn> Outcome OnMain(Fn fn, int timeoutMs = ZocControlService::kMainThreadMs) {
    // Both the task and this caller hold Shared through a shared_ptr. If Call gives up and `fn`
    // runs later, it writes into a live object instead of this function's ended frame. The mutex
    // orders that write against the read below.
    struct Shared {
        std::mutex mutex;
        std::optional<Outcome> outcome;
    };
    auto shared = std::make_shared<Shared>();
    const bool ran = ZocMainThreadTasks::Call(
        [shared, fn] {
            Outcome outcome = fn();
            std::lock_guard lock(shared->mutex);
            shared->outcome = std::move(outcome);
        },
        timeoutMs);
    std::lock_guard lock(shared->mutex);
    // A task that ran but left no outcome is answered the same way as one that never ran.
    if (!ran || !shared->outcome)
        return NotAnswered();
    return std::move(*shared->outcome);
}

Outcome NoTovi() {
    return Outcome::Fail(Protocol::Unavailable, "no Tovi is connected");
}

// Lowercase hex without a prefix; 24 bytes hold the 16 digits of a 64-bit value plus the NUL.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The image's file system for one command, opened for it when the dialog
// does not hold it open (main thread).
class ImageSession {
public:
    // Remembers whether the image was already open. The destructor closes it only if this session
    // opened it, so an image the dialog holds open stays open.
    ImageSession() {
        mWasOpen = ZocHostDiskImage::IsOpened();
        mOpen = mWasOpen || ZocHostDiskImage::ForceOpen();
    }
    ~ImageSession() {
        if (mOpen && !mWasOpen)
            ZocHostDiskImage::Close();
    }
    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;
    bool Open() const { return mOpen; }

private:
    bool mWasOpen = false;
    bool mOpen = false;
};

// "/" and "a" give "/a", "" and "a" give "/a", and "docs" and "a" give "docs/a".
std::string JoinImagePath(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
}
} // namespace

ZocControlService::ZocControlService(std::string socketPath) : mSocketPath(std::move(socketPath)) {}

ZocControlService::~ZocControlService() {
    // Before the program's statics go (see ZotScreenText::Unload).
    mEngine.Unload();
}

// Each lambda captures `this`, so the server that calls them must not outlive this service.
ZocControlServer::Deps ZocControlService::Deps() {
    ZocControlServer::Deps deps;
    deps.toviConnected = [] { return ZocToviDevice::IsConnected(); };
    deps.status = [this] { return Status(); };
    deps.typeText = [this](const std::string& text) { return TypeText(text); };
    deps.sendKeys = [this](const std::vector<Protocol::KeyCombo>& combos) { return SendKeys(combos); };
    deps.mouse = [this](int dx, int dy, uint8_t button, int wheel) { return Mouse(dx, dy, button, wheel); };
    deps.power = [this](const Protocol::Request& request) { return Power(request); };
    deps.leds = [this] { return Leds(); };
    deps.screenshot = [this](const std::string& path) { return Screenshot(path); };
    deps.readScreenText = [this](const std::optional<Protocol::Region>& region) {
        return ReadScreenText(region);
    };
    deps.disk = [this](const Protocol::Request& request) { return Disk(request); };
    deps.record = [this](bool start) { return Record(start); };
    return deps;
}

// Runs on the main thread. It gathers the settings values, the friendly name and the frame counter
// with the current ticks, then publishes them under the mutex. Clearing mRefreshQueued lets the
// next Snapshot post another refresh.
void ZocControlService::RefreshSnapshot() {
    MainSnapshot snapshot;
    snapshot.valid = true;
    const ZocSettings& settings = ZocSettings::Instance();
    const std::string id = ZocToviDevice::GetConnectedTovi().id;
    if (auto name = settings.device.tovi.names.find(id); name != settings.device.tovi.names.end())
        snapshot.friendlyName = name->second;
    snapshot.framesShown = ZocVideoPanel::GetStats().framesShown;
    snapshot.ticks = SDL_GetTicks64();
    snapshot.atxEnabled = settings.atxControl.enabled;
    snapshot.hddLed = settings.atxControl.hddLed;
    snapshot.resetButton = settings.atxControl.resetButton;
    std::lock_guard lock(mSnapshotMutex);
    mSnapshot = std::move(snapshot);
    mRefreshQueued = false;
}

// The first call waits on the main thread because there is no snapshot yet. Later calls return the
// current snapshot at once and post a refresh, with at most one queued, so status may be one
// refresh behind.
ZocControlService::MainSnapshot ZocControlService::Snapshot() {
    bool wait = false, queue = false;
    {
        std::lock_guard lock(mSnapshotMutex);
        wait = !mSnapshot.valid;
        queue = !wait && !mRefreshQueued;
        mRefreshQueued = mRefreshQueued || queue;
    }
    // If the main thread does not answer in time, the snapshot stays invalid and is returned with
    // its default values.
    if (wait)
        (void)OnMain([this] {
            RefreshSnapshot();
            return Outcome{};
        });
    else if (queue && !ZocMainThreadTasks::Post([this] { RefreshSnapshot(); })) {
        std::lock_guard lock(mSnapshotMutex);
        mRefreshQueued = false;
    }
    std::lock_guard lock(mSnapshotMutex);
    return mSnapshot;
}

Outcome ZocControlService::Status() {
    // Only what other threads may read, and the main thread's last snapshot.
    const MainSnapshot snapshot = Snapshot();
    nlohmann::json status;
    const bool connected = ZocToviDevice::IsConnected();
    status["connected"] = connected;
    if (connected) {
        // A uid of 0 means no device information has arrived yet; firmware and serial are then
        // left empty.
        const ZocToviDeviceInfo::ToviInfo tovi = ZocToviDevice::GetConnectedTovi();
        const ZoMsg::Body::ToviInfo info = ZocGlobals::toviInfo.Get();
        status["tovi"] = {
            {"id", tovi.id},
            {"name", snapshot.friendlyName.empty() ? tovi.name : snapshot.friendlyName},
            {"firmware", info.uid == 0 ? std::string()
                                       : std::string(ZocVersion::FirmwareVersion.Get().GetText()) + "-" +
                                             ZocVersion::AvFirmwareVersion.Get().GetText()},
            {"serial", info.uid == 0 ? std::string() : Hex(info.uid)},
        };
        // Stays at zeros without a video capture.
        int width = 0, height = 0, fps = 0;
        if (ZocVideoCaptureI* capture = ZocToviDevice::GetVideoCapture())
            capture->GetSpec(width, height, fps);
        double shown = 0;
        {
            std::lock_guard lock(mRateMutex);
            // The rate comes from two snapshots at least 200 ms apart by SDL ticks: 300 more
            // frames over 5000 ms gives 60.0. If the counter went backwards, nothing changes and
            // the previous rate is kept. The first valid snapshot only becomes the base.
            if (snapshot.ticks >= mRateBase.ticks + 200 && snapshot.framesShown >= mRateBase.framesShown) {
                if (mRateBase.valid)
                    mShownFps = double(snapshot.framesShown - mRateBase.framesShown) * 1000.0 /
                                double(snapshot.ticks - mRateBase.ticks);
                mRateBase = snapshot;
            }
            shown = mShownFps;
        }
        status["video"] = {
            {"width", width}, {"height", height}, {"fps", fps}, {"shownFps", std::round(shown * 10) / 10}};
    }
    status["capture"] = bool(ZocGlobals::hidCaptureActive);
    status["disk"] = {{"mounted", ZocVirtualDisk::Tovi::IsMounted()}};
    status["recording"] = ZocAvRecorder::IsRunning();
    status["atx"] = {{"enabled", snapshot.atxEnabled},
                     {"power", snapshot.atxEnabled && ZocGlobals::atxPowerOn}};
    status["socket"] = mSocketPath;
    return {Protocol::Done, status, {}};
}

// Polls the key sender's pending count every 5 ms until it reaches zero, the main-thread task
// queue closes, or `timeoutMs` passes.
Outcome ZocControlService::WaitTyped(int timeoutMs) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ZocKeySender::GetPending() > 0) {
        if (!ZocMainThreadTasks::IsOpen())
            return Outcome::Fail(Protocol::NotDone, "the program is ending");
        if (Clock::now() > until)
            return Outcome::Fail(Protocol::NotDone, "the Tovi did not take the keys in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

Outcome ZocControlService::TypeText(const std::string& text) {
    // As a paste, at most a paste's length at a time, each piece ending on
    // a character boundary; the next piece goes once the last one is out.
    size_t offset = 0;
    while (offset < text.size()) {
        // CutLength gives the piece's length, ending on a character boundary. When it returns 0,
        // one byte is taken so the loop still moves forward.
        size_t length = ZocTextPaste::CutLength(text.data() + offset, text.size() - offset);
        if (length == 0)
            length = 1; // a stray byte: the paste rules skip it
        std::string piece = text.substr(offset, length);
        // The piece is copied into the task, and the connection is checked again on the main
        // thread, since it may have changed since Run looked.
        Outcome queued = OnMain([piece] {
            if (!ZocToviDevice::IsConnected())
                return NoTovi();
            (void)ZocHidCapture::PasteText(piece.data(), piece.size());
            return Outcome{};
        });
        if (queued.code != Protocol::Done)
            return queued;
        // Waits until this piece has been sent before queuing the next, allowing 10 s plus 20 ms
        // per byte.
        Outcome typed = WaitTyped(10000 + int(length) * kTypedMsPerByte);
        if (typed.code != Protocol::Done)
            return typed;
        offset += length;
    }
    // "bytes" counts the bytes of the input text, not characters.
    return {Protocol::Done, {{"bytes", text.size()}}, {}};
}

// Every combo becomes a press report followed by an all-zero release report, so ctrl+alt+Delete is
// two reports. A report holds six usages, so any beyond six are dropped.
Outcome ZocControlService::SendKeys(const std::vector<Protocol::KeyCombo>& combos) {
    std::vector<ZoMsg::Body::Keyboard> reports;
    for (const Protocol::KeyCombo& combo : combos) {
        ZoMsg::Body::Keyboard press{};
        press.modifiers = combo.modifiers;
        for (size_t i = 0; i < combo.usages.size() && i < 6; ++i)
            press.keys[i] = combo.usages[i];
        reports.push_back(press);
        reports.push_back(ZoMsg::Body::Keyboard{});
    }
    Outcome queued = OnMain([reports] {
        if (!ZocToviDevice::IsConnected())
            return NoTovi();
        ZocKeySender::SendReports(reports, 'C');
        return Outcome{};
    });
    if (queued.code != Protocol::Done)
        return queued;
    return WaitTyped(10000);
}

// Each report moves at most ±127 per axis. dx=300 with dy=-10 gives (127,-10), (127,0) and (46,0).
// The moves come first, then a press and release of `button`, then the wheel steps, each also
// clamped to ±127.
std::vector<ZocControlService::MouseReport> ZocControlService::MouseReports(int dx, int dy, uint8_t button,
                                                                            int wheel) {
    std::vector<MouseReport> reports;
    auto step = [](int& left) {
        const int v = std::clamp(left, -127, 127);
        left -= v;
        return int8_t(v);
    };
    while (dx != 0 || dy != 0) {
        MouseReport r;
        r.x = step(dx);
        r.y = step(dy);
        reports.push_back(r);
    }
    if (button != 0) {
        MouseReport press;
        press.buttons = button;
        reports.push_back(press);
        reports.push_back(MouseReport{});
    }
    while (wheel != 0) {
        MouseReport r;
        r.wheel = step(wheel);
        reports.push_back(r);
    }
    return reports;
}

// The conversion happens on this thread. One main-thread task sends all the reports in order, then
// this thread waits for the key sender's queue to drain.
Outcome ZocControlService::Mouse(int dx, int dy, uint8_t button, int wheel) {
    std::vector<ZoMsg::Body::Mouse> bodies;
    for (const MouseReport& r : MouseReports(dx, dy, button, wheel)) {
        ZoMsg::Body::Mouse body{};
        body.buttons = r.buttons;
        body.x = r.x;
        body.y = r.y;
        body.wheel = r.wheel;
        bodies.push_back(body);
    }
    Outcome queued = OnMain([bodies] {
        if (!ZocToviDevice::IsConnected())
            return NoTovi();
        for (const ZoMsg::Body::Mouse& body : bodies)
            ZocKeySender::SendMouse(body);
        return Outcome{};
    });
    if (queued.code != Protocol::Done)
        return queued;
    return WaitTyped(10000);
}

Outcome ZocControlService::Power(const Protocol::Request& request) {
    using A = Protocol::PowerAction;
    const A action = request.power;
    const uint32_t pressMs = request.pressMs;
    Outcome pressed = OnMain([action, pressMs] {
        // Settings and the power state are read on the main thread, inside the task.
        const auto& atx = ZocSettings::Instance().atxControl;
        if (!atx.enabled)
            return Outcome::Fail(Protocol::Unavailable, "ATX control is off (Settings, GPIO/Port)");
        if (action == A::Reset && !atx.resetButton)
            return Outcome::Fail(Protocol::Unavailable, "the ATX reset switch is not enabled");
        const bool on = ZocGlobals::atxPowerOn;
        // A request for the state the LED already shows is answered without a press. "pressed" is
        // false, so the wait below is skipped.
        if ((action == A::On && on) || (action == A::Off && !on))
            return Outcome{Protocol::Done, {{"power", on ? "on" : "off"}, {"pressed", false}}, {}};
        bool ok = false;
        if (action == A::Reset)
            ok = ZocToviSideGpio::AtxControl::PushResetButton();
        else
            ok = ZocToviSideGpio::AtxControl::PushPowerButton(action == A::Press ? pressMs : 0);
        if (!ok)
            return Outcome::Fail(Protocol::NotDone, "the Tovi did not take the switch command");
        return Outcome{Protocol::Done, {{"pressed", true}}, {}};
    });
    // Only an On or Off that actually pressed waits for the LED; Press, Reset and failures return
    // at once.
    if (pressed.code != Protocol::Done || (action != A::On && action != A::Off) ||
        !pressed.result.value("pressed", false))
        return pressed;
    // On and off are done when the power LED says so.
    const bool want = action == A::On;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(request.timeoutMs);
    // Polls the power LED every 50 ms until it shows the wanted state, the Tovi goes away, the
    // request's timeout passes or the main-thread task queue closes.
    while (bool(ZocGlobals::atxPowerOn) != want) {
        if (!ZocToviDevice::IsConnected())
            return NoTovi();
        if (Clock::now() > until || !ZocMainThreadTasks::IsOpen())
            return Outcome::Fail(Protocol::NotDone,
                                 std::string("the power LED still shows ") + (want ? "off" : "on"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {Protocol::Done, {{"power", want ? "on" : "off"}, {"pressed", true}}, {}};
}

Outcome ZocControlService::Leds() {
    // Runs on the main thread. The "hdd" entry is present only when the HDD LED is enabled in the
    // settings.
    return OnMain([] {
        const auto& atx = ZocSettings::Instance().atxControl;
        if (!atx.enabled)
            return Outcome::Fail(Protocol::Unavailable, "ATX control is off (Settings, GPIO/Port)");
        nlohmann::json leds = {{"power", ZocGlobals::atxPowerOn ? "on" : "off"}};
        if (atx.hddLed)
            leds["hdd"] = ZocGlobals::atxHddLedOn ? "on" : "off";
        return Outcome{Protocol::Done, leds, {}};
    });
}

// Registers a consumer for one frame, waits up to `timeoutMs` for it, then unregisters. The first
// frame is converted to RGBA inside the callback.
bool ZocControlService::GrabFrame(ZocVideoCaptureI* capture, int timeoutMs, std::vector<uint8_t>& rgba,
                                  int& width, int& height, std::string& error) {
    if (!capture) {
        error = "no video capture";
        return false;
    }
    // `grab` lives on this stack, and its address goes to the capture. That is why
    // UnRegisterConsumer comes before any return that follows the registration.
    struct Grab {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        std::string error;
    } grab;
    // On the capture thread under its lock: copy and return.
    auto onFrame = [](void* user, const ZomCameraFrame& frame, uint64_t, uint64_t) {
        Grab& g = *static_cast<Grab*>(user);
        std::lock_guard lock(g.mutex);
        // Only the first frame counts; later calls before unregistering are ignored.
        if (g.done)
            return;
        if (!ZocScreenSnapshot::ConvertToRgba(frame, g.rgba, g.error))
            g.error = "the picture could not be converted: " + g.error;
        g.width = frame.width;
        g.height = frame.height;
        g.done = true;
        g.ready.notify_all();
    };
    const int id = capture->RegisterConsumer(onFrame, &grab);
    // An id of 0 means the capture refused the consumer.
    if (id == 0) {
        error = "the video capture refused the request";
        return false;
    }
    {
        std::unique_lock lock(grab.mutex);
        grab.ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return grab.done; });
    }
    // After this no call of onFrame is running or to come.
    capture->UnRegisterConsumer(id);
    if (!grab.done) {
        // Whole seconds only: 2500 ms prints as "2 s".
        error = "no video frame arrived within " + std::to_string(timeoutMs / 1000) + " s";
        return false;
    }
    if (!grab.error.empty()) {
        error = grab.error;
        return false;
    }
    rgba = std::move(grab.rgba);
    width = grab.width;
    height = grab.height;
    return true;
}

Outcome ZocControlService::Screenshot(const std::string& path) {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::string error;
    if (!GrabFrame(ZocToviDevice::GetVideoCapture(), kFrameWaitMs, rgba, width, height, error))
        return Outcome::Fail(Protocol::NotDone, error);
    // A nonzero code from the PNG encoder is reported in the error text.
    const unsigned code = ZocScreenSnapshot::SavePng(path, rgba, width, height);
    if (code != 0)
        return Outcome::Fail(Protocol::NotDone,
                             "cannot write " + path + " (PNG encoder code " + std::to_string(code) + ")");
    ZocLog::Application().Info("Control: screenshot %dx%d saved: %s", width, height, path.c_str());
    return {Protocol::Done, {{"path", path}, {"width", width}, {"height", height}}, {}};
}

// The region is clipped to the frame. In a 1920x1080 frame, 1800,1000,400,200 becomes
// 1800,1000,120,80. A region starting at or past the frame's right or bottom edge is refused.
ZocControlServer::ScreenText
ZocControlService::ReadScreenText(const std::optional<Protocol::Region>& region) {
    ZocControlServer::ScreenText out;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!GrabFrame(ZocToviDevice::GetVideoCapture(), kFrameWaitMs, rgba, width, height, out.error))
        return out;
    ZotScreenTextPrep::Rect rect;
    if (region) {
        if (region->x >= width || region->y >= height) {
            out.error = "the region lies outside the " + std::to_string(width) + "x" +
                        std::to_string(height) + " frame";
            return out;
        }
        rect = {region->x, region->y, std::min(region->width, width - region->x),
                std::min(region->height, height - region->y)};
    }
    // On a thread of lower priority (the engine's line readers inherit it),
    // so that the picture and input keep their processors.
    std::thread reader([&] {
        // setpriority with this thread's own id lowers only this thread on Linux, and threads it
        // starts inherit the value.
        pthread_setname_np(pthread_self(), "zt-ctl-text");
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kReadingNice);
        // The row stride is width*4 because every RGBA pixel takes four bytes.
        const ZotScreenText::Result result = mEngine.Read(rgba.data(), width, height, width * 4, rect);
        out.ok = result.ok;
        out.text = result.text;
        out.error = result.error;
    });
    // Joined at once: the thread exists only to run the reading at lower priority while leaving
    // the client thread's own priority unchanged.
    reader.join();
    return out;
}

Outcome ZocControlService::Disk(const Protocol::Request& request) {
    using C = Protocol::Command;
    const C command = request.command;
    const std::string source = request.path, destination = request.destination;
    // File copies get kDiskCopyMs; every other disk command gets kMainThreadMs. Each command runs
    // as one main-thread task.
    const int timeoutMs = (command == C::DiskPut || command == C::DiskGet) ? kDiskCopyMs : kMainThreadMs;
    return OnMain(
        [command, source, destination] {
            const bool mounted = ZocVirtualDisk::Tovi::IsMounted();
            switch (command) {
            case C::DiskStatus:
                return Outcome{Protocol::Done, {{"mounted", mounted}}, {}};
            case C::DiskMount:
                // Mount and unmount are answered Done at once when the disk is already in the
                // requested state.
                if (mounted)
                    return Outcome{Protocol::Done, {{"mounted", true}}, {}};
                if (ZocVirtualDiskDialog::IsCopying())
                    return Outcome::Fail(Protocol::NotDone, "the file-sharing window is copying a file");
                if (!ZocToviDevice::IsConnected())
                    return NoTovi();
                // The host's open image is closed before the Tovi takes the disk.
                ZocHostDiskImage::Close(); // the Tovi's side takes the image
                if (!ZocVirtualDisk::Tovi::Mount())
                    return Outcome::Fail(Protocol::NotDone, "the Tovi did not take the disk");
                return Outcome{Protocol::Done, {{"mounted", true}}, {}};
            case C::DiskUnmount:
                if (!mounted)
                    return Outcome{Protocol::Done, {{"mounted", false}}, {}};
                if (!ZocVirtualDisk::Tovi::UnMount())
                    return Outcome::Fail(Protocol::NotDone, "the Tovi did not let go of the disk");
                return Outcome{Protocol::Done, {{"mounted", false}}, {}};
            default:
                break;
            }
            // Inside the image: only while the target does not use it.
            if (mounted)
                return Outcome::Fail(Protocol::NotDone,
                                     "the disk is mounted on the target: unmount it first");
            if (ZocVirtualDiskDialog::IsCopying())
                return Outcome::Fail(Protocol::NotDone, "the file-sharing window is copying a file");
            // Closes the image on every return below if this session opened it.
            ImageSession image;
            if (!image.Open())
                return Outcome::Fail(Protocol::NotDone, "the disk image cannot be opened");
            auto fs = ZocHostFileSystem::GetInstance();
            if (command == C::DiskLs) {
                if (!fs->IsDirectoryExist(source))
                    return Outcome::Fail(Protocol::NotDone, "no folder " + source + " in the image");
                nlohmann::json entries = nlohmann::json::array();
                fs->ScanDirectory(source, [&](const std::string&, const std::string& name,
                                              ZotFileSystemI::ContentType type, bool) {
                    // "." and ".." are left out, and listing stops after kMaxListEntries.
                    if (entries.size() >= kMaxListEntries || name == "." || name == "..")
                        return;
                    uint64_t size = 0;
                    int64_t modified = 0;
                    const bool folder = type == ZotFileSystemI::ContentType::Directory;
                    // File sizes only; folders are listed with size 0.
                    if (!folder)
                        fs->GetFileInfo(JoinImagePath(source, name), size, modified);
                    entries.push_back({{"name", name}, {"folder", folder}, {"size", size}});
                });
                return Outcome{Protocol::Done, {{"path", source}, {"entries", entries}}, {}};
            }
            if (command == C::DiskPut) {
                std::string target = destination;
                // Into an existing folder the file keeps its base name: "/home/u/a.txt" put into
                // "/docs" becomes "/docs/a.txt". A source without a slash gives npos+1, which is
                // 0, so the whole name is used.
                if (fs->IsDirectoryExist(target)) {
                    const size_t slash = source.find_last_of('/');
                    target = JoinImagePath(target, source.substr(slash + 1));
                }
                if (!fs->CopyFileToHere(source, target))
                    return Outcome::Fail(Protocol::NotDone, "cannot copy " + source + " into the image as " +
                                                                target + " (see the log)");
                return Outcome{Protocol::Done, {{"path", target}}, {}};
            }
            // Get
            if (!fs->IsFileExist(source))
                return Outcome::Fail(Protocol::NotDone, "no file " + source + " in the image");
            if (!fs->CopyFileFromHere(source, destination))
                return Outcome::Fail(Protocol::NotDone, "cannot copy " + source + " out of the image to " +
                                                            destination + " (see the log)");
            return Outcome{Protocol::Done, {{"path", destination}}, {}};
        },
        timeoutMs);
}

Outcome ZocControlService::Record(bool start) {
    // Starting while already recording, or stopping while not recording, is Done. The result
    // reports whether recording is running after the call.
    return OnMain([start] {
        if (start) {
            if (!ZocAvRecorder::IsRunning()) {
                if (!ZocAvRecorder::IsEnabled())
                    return Outcome::Fail(Protocol::Unavailable,
                                         "recording is not available in this installation");
                if (!ZocAvRecorder::Start())
                    return Outcome::Fail(Protocol::NotDone, "recording did not start (see the log)");
            }
        } else if (ZocAvRecorder::IsRunning()) {
            ZocAvRecorder::Stop();
        }
        return Outcome{Protocol::Done, {{"recording", ZocAvRecorder::IsRunning()}}, {}};
    });
}
