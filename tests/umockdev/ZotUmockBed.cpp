/*
 * Builds a umockdev test bed that shows the program under test a Tovi: a USB serial bridge with
 * its tty, a UVC camera node and a hidraw node, described as udev text and backed by a
 * pseudo-terminal and regular files. Ioctls on those nodes arrive as GLib signal callbacks. Serial
 * requests are forwarded to the pseudo-terminal or answered here, HID feature reports go to the
 * simulator's HID engine, and V4L2 requests are answered with frames from the simulator's
 * shared-memory camera. After Start, up to three threads run: BridgeLoop copies bytes between the
 * pty master and the simulator's serial port, FrameLoop answers a deferred DQBUF, and AudioLoop
 * feeds a fifo. Plug and Unplug add and remove the devices, also on Command; mPlugMutex guards the
 * bridge's descriptors, mVideoMutex the camera state, and events go to a report file, one line
 * each.
 */
#include "tests/umockdev/ZotUmockBed.h"

#include "sim/ZotSimHid.h"

#include <nlohmann/json.hpp>
#include <umockdev.h>

#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/hidraw.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {
constexpr const char* kTty = "/dev/ttyUSB0";
constexpr const char* kVideo = "/dev/video0";
constexpr const char* kHidraw = "/dev/hidraw0";
// Upper bound on the buffers REQBUFS grants, whatever count the program asks for.
constexpr uint32_t kMaxBuffers = 8;
// How long a DQBUF may wait for a frame before it fails with EAGAIN: 100 ms, in nanoseconds.
constexpr uint64_t kDequeueWaitNs = 100'000'000;
// The devices below the root hub: the serial bridge and the Tovi's own
// composite device (camera, audio, HID).
constexpr const char* kHub = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// Monotonic time in nanoseconds, used to age a pending DQBUF.
uint64_t NowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The vendor-defined report descriptor of the resolution interface: one
// 8-byte feature report without an id.
const uint8_t kReportDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                     0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0xB1, 0x02, 0xC0};

// The arguments' memory in the program, resolved for reading and writing.
struct Arg {
    // Null when resolving fails; callers check it and answer EFAULT or skip the write.
    UMockdevIoctlData* data = nullptr;
    Arg(UMockdevIoctlClient* client, size_t size) {
        GError* error = nullptr;
        // Resolves the first size bytes behind the ioctl's pointer argument; a resolve error is
        // dropped, which leaves data null.
        data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
        if (error)
            g_error_free(error);
    }
    // Releases the reference returned by the resolve.
    ~Arg() {
        if (data)
            g_object_unref(data);
    }
    template <typename T> T* As() { return data ? reinterpret_cast<T*>(data->data) : nullptr; }
};

// Each intercepted request is completed once, with the result and errno the program will see.
void Complete(UMockdevIoctlClient* client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
}

// Runs the request on the program's own descriptor (the pseudo-terminal).
void Forward(UMockdevIoctlClient* client) {
    int error = 0;
    GError* failure = nullptr;
    // Executes the request on the pty; a GLib failure, as opposed to a failing ioctl, reaches the
    // program as EIO.
    int result = umockdev_ioctl_client_execute(client, &error, &failure);
    if (failure) {
        g_error_free(failure);
        Complete(client, -1, EIO);
        return;
    }
    // errno is passed only for a negative result.
    Complete(client, result, result < 0 ? error : 0);
}
} // namespace

// Builds udev-style text (P: device path, E: property, A: attribute, N: node, L: link, with a
// blank line between devices) for the hub, the serial bridge with its ttyUSB0, and the Tovi with
// its video and hidraw interfaces. id becomes the USB serial, the camera's name and HID_UNIQ.
std::string ZotUmockBed::Description(const std::string& id) {
    const std::string hub = kHub;
    const std::string bridge = hub + "/1-1.1", tovi = hub + "/1-1.2";
    std::ostringstream out;
    // Parents before children.
    out << "P: " << hub << "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=1d6b\nA: idProduct=0002\n"
        << "A: busnum=1\nA: devpath=1\nA: product=USB 2.0 Hub\n\n";
    out << "P: " << bridge << "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=1a86/7523/264\n"
        << "A: idVendor=1a86\nA: idProduct=7523\nA: busnum=1\nA: devpath=1.1\nA: product=USB Serial\n\n";
    out << "P: " << bridge << "/1-1.1:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=ch341\n"
        << "A: bInterfaceNumber=00\nA: bInterfaceClass=ff\n\n";
    out << "P: " << bridge << "/1-1.1:1.0/ttyUSB0\nE: SUBSYSTEM=usb-serial\nE: DRIVER=ch341-uart\n\n";
    // Plug strips the N: lines and makes the nodes itself, so these only name them.
    out << "P: " << bridge << "/1-1.1:1.0/ttyUSB0/tty/ttyUSB0\nN: ttyUSB0\nE: SUBSYSTEM=tty\n"
        << "E: DEVNAME=/dev/ttyUSB0\nE: MAJOR=188\nE: MINOR=0\nA: dev=188:0\nL: device=../../../ttyUSB0\n\n";
    out << "P: " << tovi << "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=345f/2130/100\n"
        << "A: idVendor=345f\nA: idProduct=2130\nA: busnum=1\nA: devpath=1.2\nA: manufacturer=Tovi\n"
        << "A: product=Tovi\nA: serial=" << id << "\n\n";
    out << "P: " << tovi << "/1-1.2:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=uvcvideo\n"
        << "A: bInterfaceNumber=00\nA: bInterfaceClass=0e\n\n";
    out << "P: " << tovi << "/1-1.2:1.0/video4linux/video0\nN: video0\nE: SUBSYSTEM=video4linux\n"
        << "E: DEVNAME=/dev/video0\nE: MAJOR=81\nE: MINOR=0\nA: dev=81:0\nL: device=../../../1-1.2:1.0\nA: "
           "index=0\nA: name=Tovi ("
        << id << ")\n\n";
    out << "P: " << tovi << "/1-1.2:1.4\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=usbhid\n"
        << "E: INTERFACE=3/0/0\nA: bInterfaceNumber=04\nA: bInterfaceClass=03\n\n";
    // Unplug's removal list repeats these device paths exactly, so a path changed here must be
    // changed there too.
    out << "P: " << tovi << "/1-1.2:1.4/0003:345F:2130.0001\nE: SUBSYSTEM=hid\nE: DRIVER=hid-generic\n"
        << "E: HID_ID=0003:0000345F:00002130\nE: HID_NAME=Tovi Tovi\nE: "
           "HID_PHYS=usb-0000:00:14.0-1.2/input4\n"
        << "E: HID_UNIQ=" << id << "\nE: MODALIAS=hid:b0003g0001v0000345Fp00002130\n\n";
    out << "P: " << tovi << "/1-1.2:1.4/0003:345F:2130.0001/hidraw/hidraw0\nN: hidraw0\nE: SUBSYSTEM=hidraw\n"
        << "E: DEVNAME=/dev/hidraw0\nE: MAJOR=243\nE: MINOR=0\nA: dev=243:0\nL: "
           "device=../../../0003:345F:2130.0001\n";
    return out.str();
}

ZotUmockBed::ZotUmockBed(const Options& options) : mOptions(options) {}

// Stop joins the threads before the members they use are destroyed.
ZotUmockBed::~ZotUmockBed() {
    Stop();
}

// Writes one formatted line to the report and flushes it at once, so a reader sees each event as
// it happens. The mutex keeps lines from different threads whole. Nothing is written while no
// report file is open.
void ZotUmockBed::Report(const char* format, ...) {
    std::lock_guard lock(mReportMutex);
    if (!mReport)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(mReport, format, args);
    va_end(args);
    std::fputc('\n', mReport);
    std::fflush(mReport);
}

// Order matters: the report first, since later steps report; then the bed and its root; then the
// handlers attached to the three node paths; then Plug; and the threads last, since they read what
// Plug sets. On failure, error is set and what was built is left for Stop to release.
bool ZotUmockBed::Start(std::string& error) {
    mReport = std::fopen(mOptions.report.c_str(), "w");
    if (!mReport) {
        error = "cannot write " + mOptions.report;
        return false;
    }
    mBed = umockdev_testbed_new(); // sets UMOCKDEV_DIR for the children
    gchar* root = umockdev_testbed_get_root_dir(mBed);
    mRoot = root;
    g_free(root);
    // One compressor, reused by FillBuffer for every MJPEG frame.
    mJpegHandle = tjInitCompress();

    mSerialHandler = umockdev_ioctl_base_new();
    g_signal_connect(mSerialHandler, "handle-ioctl", G_CALLBACK(OnSerialIoctl), this);
    // Reads and writes on the tty are intercepted only so they can be failed while unplugged.
    g_signal_connect(mSerialHandler, "handle-read", G_CALLBACK(OnSerialData), this);
    g_signal_connect(mSerialHandler, "handle-write", G_CALLBACK(OnSerialData), this);
    mHidHandler = umockdev_ioctl_base_new();
    g_signal_connect(mHidHandler, "handle-ioctl", G_CALLBACK(OnHidIoctl), this);
    mVideoHandler = umockdev_ioctl_base_new();
    g_signal_connect(mVideoHandler, "handle-ioctl", G_CALLBACK(OnVideoIoctl), this);
    GError* failure = nullptr;
    // Each node path gets its own handler; the first one that cannot be attached ends Start with
    // umockdev's message.
    for (auto [node, handler] :
         {std::pair{kTty, mSerialHandler}, {kHidraw, mHidHandler}, {kVideo, mVideoHandler}})
        if (!umockdev_testbed_attach_ioctl(mBed, node, handler, &failure)) {
            error = failure ? failure->message : "attach_ioctl failed";
            return false;
        }
    if (!Plug(error))
        return false;
    // The threads start only after the first successful Plug, so the bridge finds open
    // descriptors.
    mBridge = std::thread([this] { BridgeLoop(); });
    mFrames = std::thread([this] { FrameLoop(); });
    if (!mOptions.audioFifo.empty())
        mAudio = std::thread([this] { AudioLoop(); });
    return true;
}

// Reads <simRegistry>/devices/<id>.json, parsed without exceptions, so a missing or malformed file
// yields a discarded value and an error. A missing camera or audio section leaves its shm name
// empty, which turns that medium off; an empty serial makes Plug fail when it opens it.
bool ZotUmockBed::ReadSimEntry(std::string& error) {
    const std::string entryPath = mOptions.simRegistry + "/devices/" + mOptions.id + ".json";
    std::ifstream in(entryPath);
    nlohmann::json entry = nlohmann::json::parse(in, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) {
        error = "no simulator entry " + entryPath;
        return false;
    }
    mSimSerial = entry.value("serial", "");
    mCameraShm = entry.contains("camera") ? entry["camera"].value("shm", "") : "";
    mAudioShm = entry.contains("audio") ? entry["audio"].value("shm", "") : "";
    return true;
}

// Called by Start and again on replug, so every node and descriptor is recreated here and the
// camera state reset. The whole plug runs under mPlugMutex so the bridge never sees a half-made
// set of descriptors.
bool ZotUmockBed::Plug(std::string& error) {
    std::lock_guard plug(mPlugMutex);
    // The simulator's endpoints, from its registry entry (new ones after its replug).
    if (!ReadSimEntry(error))
        return false;
    std::string description = Description(mOptions.id);
    // A replay file replaces the generated description whole; the description option only saves a
    // copy of the text in use.
    if (!mOptions.replay.empty()) {
        std::ifstream in(mOptions.replay);
        std::stringstream text;
        text << in.rdbuf();
        description = text.str();
    }
    if (!mOptions.description.empty())
        std::ofstream(mOptions.description) << description;
    // The nodes are made here rather than by umockdev: it cannot make a
    // removed pseudo-terminal node again (a replug), and the camera's node
    // must be a regular file the program can map.
    std::string sysfsOnly;
    std::istringstream lines(description);
    // Keeps every line but the N: lines, so umockdev adds only the sysfs side.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("N: ", 0) != 0)
            sysfsOnly += line + "\n";
    GError* failure = nullptr;
    if (!umockdev_testbed_add_from_string(mBed, sysfsOnly.c_str(), &failure)) {
        error = failure ? failure->message : "add_from_string failed";
        return false;
    }
    // Result ignored: on a replug the directory already exists.
    mkdir((mRoot + "/dev").c_str(), 0755);

    char name[128] = {};
    // The tty node becomes a symlink to this pty's slave, and the bridge pumps the master side.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0)
            close(master);
        error = "no pseudo-terminal";
        return false;
    }
    // Raw master: no input or output translation and no echo or line editing, so bytes pass
    // unchanged.
    termios2 raw{};
    ioctl(master, TCGETS2, &raw);
    raw.c_iflag = 0;
    raw.c_oflag = 0;
    raw.c_lflag = 0;
    ioctl(master, TCSETS2, &raw);
    // Non-blocking, so the bridge's read after poll never stalls.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const std::string tty = mRoot + kTty;
    // Removes the link left by an earlier plug before linking again.
    unlink(tty.c_str());
    if (symlink(name, tty.c_str()) != 0) {
        close(master);
        error = "cannot link " + tty;
        return false;
    }
    mTtyMaster = master;
    // Our own slave descriptor: without one the master reports a hang-up
    // until the program opens the port.
    mTtyHold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);

    const std::string hidraw = mRoot + kHidraw;
    unlink(hidraw.c_str());
    // The hidraw node is an empty regular file; the program's ioctls on it reach HidIoctl.
    close(open(hidraw.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    {
        std::lock_guard lock(mVideoMutex);
        const std::string video = mRoot + kVideo;
        unlink(video.c_str());
        // The camera node doubles as the store for the mmap buffers: REQBUFS sizes it, and
        // FillBuffer writes frames at each buffer's offset.
        mBacking = open(video.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // Mode 0 clears every permission bit on the node so the program's open can be refused.
        if (mOptions.deniedCamera)
            chmod(video.c_str(), 0);
        // The stream state is reset so a replugged camera starts unconfigured.
        mQueued.clear();
        mBufferCount = 0;
        mStreaming = false;
        mFourcc = 0;
        std::string why;
        // A camera that cannot be opened is reported but does not fail the plug; each DQBUF then
        // times out with EAGAIN.
        if (!mCameraShm.empty() && !mReader.Open(mCameraShm, ZotSimMedia::Kind::Video, why))
            std::fprintf(stderr, "zt-umock-bed: camera: %s\n", why.c_str());
    }

    // On a replug the old simulator descriptor is replaced; the bridge notices the change and
    // skips a poll result that came from the old one.
    if (mSimFd >= 0)
        close(mSimFd);
    mSimFd = open(mSimSerial.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mSimFd < 0) {
        error = "cannot open the simulator's serial port " + mSimSerial;
        return false;
    }
    // Raw 8-bit line with the receiver on and modem control lines ignored; VMIN 1 and VTIME 0 let
    // a read return whatever bytes are there.
    termios2 tio{};
    if (ioctl(mSimFd, TCGETS2, &tio) == 0) {
        tio.c_iflag = 0;
        tio.c_oflag = 0;
        tio.c_lflag = 0;
        tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS8 | CREAD | CLOCAL;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ioctl(mSimFd, TCSETS2, &tio);
    }
    // DTR and RTS start low after each plug. mPlugged is set last so handlers only see a finished
    // device.
    mModem = 0;
    mPlugged = true;
    return true;
}

// The exchange makes a second unplug do nothing. The camera goes first: streaming stops, the
// reader closes, and a DQBUF waiting on FrameLoop is failed with ENODEV so the program does not
// wait forever. Then the sysfs devices are removed and the tty descriptors closed.
void ZotUmockBed::Unplug() {
    if (!mPlugged.exchange(false))
        return;
    Report("unplug");
    {
        std::lock_guard lock(mVideoMutex);
        mStreaming = false;
        mReader.Close();
        if (mPendingClient) {
            FinishDequeue(mPendingClient, mPendingArg, -1, ENODEV, 0, 0);
            mPendingClient = nullptr;
            mPendingArg = nullptr;
        }
        if (mBacking >= 0)
            close(mBacking);
        mBacking = -1;
    }
    // Children first, as the kernel removes them.
    const std::string hub = kHub;
    const char* devices[] = {"/1-1.1/1-1.1:1.0/ttyUSB0/tty/ttyUSB0",
                             "/1-1.1/1-1.1:1.0/ttyUSB0",
                             "/1-1.1/1-1.1:1.0",
                             "/1-1.1",
                             "/1-1.2/1-1.2:1.0/video4linux/video0",
                             "/1-1.2/1-1.2:1.0",
                             "/1-1.2/1-1.2:1.4/0003:345F:2130.0001/hidraw/hidraw0",
                             "/1-1.2/1-1.2:1.4/0003:345F:2130.0001",
                             "/1-1.2/1-1.2:1.4",
                             "/1-1.2"};
    // Removed in list order, children before parents, with the hub last.
    for (const char* device : devices)
        umockdev_testbed_remove_device(mBed, ("/sys" + hub + device).c_str());
    umockdev_testbed_remove_device(mBed, ("/sys" + hub).c_str());
    // The bridge's tty hangs up: the program's reads and writes fail from now on.
    std::lock_guard plug(mPlugMutex);
    // Closing under mPlugMutex keeps BridgeLoop from using a descriptor between its check and its
    // read.
    if (mTtyMaster >= 0)
        close(mTtyMaster);
    if (mTtyHold >= 0)
        close(mTtyHold);
    // Set to -1 so Plug and the bridge treat them as absent.
    mTtyMaster = mTtyHold = -1;
    unlink((mRoot + kTty).c_str());
    // The video file stays until the next Plug unlinks and recreates it.
    unlink((mRoot + kHidraw).c_str());
}

// Only two lines are understood: "unplug", and "replug" while unplugged. Anything else, or
// "replug" while plugged, is ignored. A failed replug is printed and the bed stays unplugged.
void ZotUmockBed::Command(const std::string& line) {
    if (line == "unplug") {
        Unplug();
    } else if (line == "replug" && !mPlugged) {
        std::string error;
        if (Plug(error))
            Report("replug");
        else
            std::fprintf(stderr, "zt-umock-bed: replug: %s\n", error.c_str());
    }
}

// mQuit and the notify wake the threads, which are joined before any descriptor, handler or
// compressor they use is released. Each release resets its member, so the destructor's Stop after
// an explicit one finds nothing more to free.
void ZotUmockBed::Stop() {
    mQuit = true;
    mVideoWake.notify_all();
    if (mBridge.joinable())
        mBridge.join();
    if (mFrames.joinable())
        mFrames.join();
    if (mAudio.joinable())
        mAudio.join();
    if (mSimFd >= 0)
        close(mSimFd);
    mSimFd = -1;
    if (mBed) {
        g_object_unref(mBed);
        mBed = nullptr;
    }
    for (UMockdevIoctlBase** handler : {&mSerialHandler, &mHidHandler, &mVideoHandler})
        if (*handler) {
            g_object_unref(*handler);
            *handler = nullptr;
        }
    if (mJpegHandle)
        tjDestroy(static_cast<tjhandle>(mJpegHandle));
    mJpegHandle = nullptr;
    if (mBacking >= 0)
        close(mBacking);
    mBacking = -1;
    if (mReport)
        std::fclose(mReport);
    mReport = nullptr;
}

// Bytes both ways between the tty's master side and the simulator's port.
void ZotUmockBed::BridgeLoop() {
    uint8_t buffer[4096];
    while (!mQuit) {
        int master, sim;
        {
            std::lock_guard plug(mPlugMutex);
            master = mPlugged ? mTtyMaster : -1;
            sim = mSimFd;
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {sim, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0)
            continue;
        std::lock_guard plug(mPlugMutex);
        if (master != (mPlugged ? mTtyMaster : -1) || sim != mSimFd)
            continue; // unplugged or replugged meanwhile
        auto pump = [&](int from, int to) {
            // One read per ready side. The inner loop writes all of it, retrying after 1 ms on
            // EAGAIN, EINTR or a zero write, and dropping the rest on any other error or on quit.
            // With no destination, the whole read counts as written.
            ssize_t got = read(from, buffer, sizeof buffer);
            for (ssize_t done = 0; got > 0 && done < got && !mQuit;) {
                ssize_t put = to >= 0 ? write(to, buffer + done, size_t(got - done)) : got;
                if (put > 0)
                    done += put;
                else if (put < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                else
                    usleep(1000);
            }
        };
        if (master >= 0 && (fds[0].revents & POLLIN))
            pump(master, sim);
        if (sim >= 0 && (fds[1].revents & POLLIN))
            pump(sim, master); // unplugged: the bytes are lost
    }
}

// GLib trampoline: self is the bed given to g_signal_connect.
int ZotUmockBed::OnSerialIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<ZotUmockBed*>(self)->SerialIoctl(client);
}

// An unplugged bridge fails every read and write, as the kernel's does.
int ZotUmockBed::OnSerialData(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    // Returning true claims the request after failing it with EIO.
    if (static_cast<ZotUmockBed*>(self)->mPlugged)
        return false; // the pseudo-terminal serves them
    Complete(client, -1, EIO);
    return true;
}

// While unplugged every ioctl fails with EIO. Termios sets are logged, then forwarded unless
// refused; modem-line requests are emulated on mModem and never reach the pty; anything else is
// forwarded.
bool ZotUmockBed::SerialIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (!mPlugged) {
        Complete(client, -1, EIO);
        return true;
    }
    switch (request) {
    case TCSETS2:
    case TCSETSW2:
    case TCSETSF2: {
        Arg arg(client, sizeof(termios2));
        const termios2* tio = arg.As<termios2>();
        if (!tio) {
            Complete(client, -1, EFAULT);
            return true;
        }
        const tcflag_t c = tio->c_cflag;
        // The CSIZE field is turned into a bit count for the report; for example, CS7 logs
        // csize=7.
        const int bits = (c & CSIZE) == CS5 ? 5 : (c & CSIZE) == CS6 ? 6 : (c & CSIZE) == CS7 ? 7 : 8;
        Report("tty-set ospeed=%u ispeed=%u bother=%d csize=%d parenb=%d cstopb=%d crtscts=%d", tio->c_ospeed,
               tio->c_ispeed, (c & CBAUD) == BOTHER, bits, (c & PARENB) != 0, (c & CSTOPB) != 0,
               (c & CRTSCTS) != 0);
        // With refuseCustomBaud, a BOTHER setting fails with EINVAL after being logged, so it
        // never reaches the pty.
        if (mOptions.refuseCustomBaud && (c & CBAUD) == BOTHER) {
            Complete(client, -1, EINVAL);
            return true;
        }
        Forward(client);
        return true;
    }
    case TIOCMGET: {
        // The lines we drive, and the Tovi's side always ready.
        Arg arg(client, sizeof(int));
        if (!arg.data) {
            Complete(client, -1, EFAULT);
            return true;
        }
        // For example, after DTR was set, the program reads DTR plus CTS, DSR and CD.
        int value = int(mModem) | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
        umockdev_ioctl_data_update(arg.data, 0, reinterpret_cast<uint8_t*>(&value), sizeof value);
        Complete(client, 0, 0);
        return true;
    }
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET: {
        Arg arg(client, sizeof(int));
        const int* bits = arg.As<int>();
        if (!bits) {
            Complete(client, -1, EFAULT);
            return true;
        }
        // Only DTR and RTS are kept: BIS sets them, BIC clears them, SET replaces both. For
        // example, DTR|RTS followed by a BIC of RTS leaves DTR. A report line is written only when
        // the lines change.
        const uint32_t lines = uint32_t(*bits) & (TIOCM_DTR | TIOCM_RTS);
        const uint32_t before = mModem;
        mModem = request == TIOCMBIS ? (mModem | lines) : request == TIOCMBIC ? (mModem & ~lines) : lines;
        if (mModem != before)
            Report("modem dtr=%d rts=%d", (mModem & TIOCM_DTR) != 0, (mModem & TIOCM_RTS) != 0);
        Complete(client, 0, 0);
        return true;
    }
    default:
        // Termios reads, queue flushes and sizes: the pseudo-terminal answers.
        Forward(client);
        return true;
    }
}

int ZotUmockBed::OnHidIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<ZotUmockBed*>(self)->HidIoctl(client);
}

// Answers the descriptor and raw-info queries with fixed values and passes feature reports to
// ZotSimHid. Other requests fail with EINVAL, and every request fails with ENODEV while unplugged.
bool ZotUmockBed::HidIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    // Feature-report ioctls carry the buffer length in the request number, so they are matched by
    // type and number rather than as constants.
    const unsigned type = _IOC_TYPE(request), nr = _IOC_NR(request), size = _IOC_SIZE(request);
    if (!mPlugged) {
        Complete(client, -1, ENODEV);
        return true;
    }
    if (request == HIDIOCGRDESCSIZE) {
        Arg arg(client, sizeof(int));
        int value = sizeof kReportDescriptor;
        if (arg.data)
            umockdev_ioctl_data_update(arg.data, 0, reinterpret_cast<uint8_t*>(&value), sizeof value);
        Complete(client, 0, 0);
        return true;
    }
    if (request == HIDIOCGRDESC) {
        Arg arg(client, sizeof(hidraw_report_descriptor));
        if (arg.data) {
            hidraw_report_descriptor descriptor{};
            descriptor.size = sizeof kReportDescriptor;
            std::memcpy(descriptor.value, kReportDescriptor, sizeof kReportDescriptor);
            umockdev_ioctl_data_update(arg.data, 0, reinterpret_cast<uint8_t*>(&descriptor),
                                       sizeof descriptor);
        }
        Complete(client, 0, 0);
        return true;
    }
    if (request == HIDIOCGRAWINFO) {
        Arg arg(client, sizeof(hidraw_devinfo));
        // Vendor and product match the ids in the USB description.
        hidraw_devinfo info{3, int16_t(0x345F), int16_t(0x2130)};
        if (arg.data)
            umockdev_ioctl_data_update(arg.data, 0, reinterpret_cast<uint8_t*>(&info), sizeof info);
        Complete(client, 0, 0);
        return true;
    }
    // A set hands the report to the engine, which writes its reply into answer; a get returns that
    // stored reply, cut to the program's buffer size.
    if (type == 'H' && (nr == 0x06 || nr == 0x07) && size > 0) {
        // HIDIOCSFEATURE(len) / HIDIOCGFEATURE(len): the simulator's engine answers.
        Arg arg(client, size);
        uint8_t* report = arg.As<uint8_t>();
        if (!report) {
            Complete(client, -1, EFAULT);
            return true;
        }
        // Static: the reply to a set must survive until the following get, and it is shared by
        // every bed in the process.
        static uint8_t answer[9] = {};
        if (nr == 0x06) {
            bool isEdid = false, known = false;
            ZotSimHid::Answer(report, size, answer, isEdid, known);
            // Only sets the engine flags as EDID are reported, with byte 3 of the report.
            if (isEdid)
                Report("hid-set %u", report[3]);
            // A set always reports its whole length as written, whether the engine knew the report
            // or not.
            Complete(client, size, 0);
        } else {
            // For example, a 64-byte get receives the 9 stored bytes and the result 9.
            const unsigned n = std::min<unsigned>(size, sizeof answer);
            umockdev_ioctl_data_update(arg.data, 0, answer, n);
            Complete(client, n, 0);
        }
        return true;
    }
    Complete(client, -1, EINVAL);
    return true;
}

int ZotUmockBed::OnVideoIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    return static_cast<ZotUmockBed*>(self)->VideoIoctl(client);
}

// The handler runs under mVideoMutex; done releases the lock before completing the request. The
// formats offered are MJPEG, plus YUYV unless mjpegOnly is set.
bool ZotUmockBed::VideoIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    std::unique_lock lock(mVideoMutex);
    if (!mPlugged) {
        lock.unlock();
        Complete(client, -1, ENODEV);
        return true;
    }
    auto done = [&](int result, int error) {
        lock.unlock();
        Complete(client, result, error);
        return true;
    };
    const uint32_t formats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
    const uint32_t formatCount = mOptions.mjpegOnly ? 1 : 2;
    auto offered = [&](uint32_t fourcc) {
        return fourcc == formats[0] || (formatCount == 2 && fourcc == formats[1]);
    };
    auto fill = [&](Arg& arg, const void* value, size_t size) {
        umockdev_ioctl_data_update(arg.data, 0, static_cast<uint8_t*>(const_cast<void*>(value)), int(size));
    };
    switch (request) {
    case VIDIOC_QUERYCAP: {
        Arg arg(client, sizeof(v4l2_capability));
        if (!arg.data)
            return done(-1, EFAULT);
        v4l2_capability caps{};
        std::snprintf(reinterpret_cast<char*>(caps.driver), sizeof caps.driver, "uvcvideo");
        std::snprintf(reinterpret_cast<char*>(caps.card), sizeof caps.card, "Tovi (%s)", mOptions.id.c_str());
        std::snprintf(reinterpret_cast<char*>(caps.bus_info), sizeof caps.bus_info, "usb-0000:00:14.0-1.2");
        caps.version = 0x060100;
        caps.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        caps.capabilities = caps.device_caps | V4L2_CAP_DEVICE_CAPS;
        fill(arg, &caps, sizeof caps);
        return done(0, 0);
    }
    case VIDIOC_ENUM_FMT: {
        Arg arg(client, sizeof(v4l2_fmtdesc));
        v4l2_fmtdesc* desc = arg.As<v4l2_fmtdesc>();
        // Index 0 is MJPEG and index 1 is YUYV; with mjpegOnly, index 1 already fails, which ends
        // the program's enumeration.
        if (!desc || desc->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || desc->index >= formatCount)
            return done(-1, EINVAL);
        v4l2_fmtdesc out = *desc;
        out.pixelformat = formats[desc->index];
        out.flags = out.pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(out.description), sizeof out.description, "%s",
                      out.pixelformat == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : "YUYV 4:2:2");
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        Arg arg(client, sizeof(v4l2_frmsizeenum));
        v4l2_frmsizeenum* size = arg.As<v4l2_frmsizeenum>();
        // One discrete size for each offered format: the bed's mWidth by mHeight.
        if (!size || size->index != 0 || !offered(size->pixel_format))
            return done(-1, EINVAL);
        v4l2_frmsizeenum out = *size;
        out.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        out.discrete = {mWidth, mHeight};
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        Arg arg(client, sizeof(v4l2_frmivalenum));
        v4l2_frmivalenum* interval = arg.As<v4l2_frmivalenum>();
        // Two intervals at the single size: 1/mFps, then 1/(mFps/2) in integer division; for
        // example, 25 gives 1/25 and 1/12.
        if (!interval || interval->index > 1 || !offered(interval->pixel_format) ||
            interval->width != mWidth || interval->height != mHeight)
            return done(-1, EINVAL);
        v4l2_frmivalenum out = *interval;
        out.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        out.discrete = {1, interval->index == 0 ? mFps : mFps / 2};
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_S_FMT:
    case VIDIOC_G_FMT:
    case VIDIOC_TRY_FMT: {
        Arg arg(client, sizeof(v4l2_format));
        v4l2_format* format = arg.As<v4l2_format>();
        if (!format || format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return done(-1, EINVAL);
        // Changing the format while streaming fails with EBUSY; G_FMT stays allowed.
        if (request != VIDIOC_G_FMT && mStreaming)
            return done(-1, EBUSY);
        // G_FMT reports the stored format, the others the requested one. A format that is not
        // offered, including 0 before any S_FMT, becomes MJPEG. Only S_FMT stores the result, so
        // TRY_FMT changes nothing.
        uint32_t fourcc = request == VIDIOC_G_FMT ? mFourcc : format->fmt.pix.pixelformat;
        if (!offered(fourcc))
            fourcc = formats[0];
        v4l2_format out = *format;
        out.fmt.pix.pixelformat = fourcc;
        out.fmt.pix.width = mWidth;
        out.fmt.pix.height = mHeight;
        out.fmt.pix.field = V4L2_FIELD_NONE;
        out.fmt.pix.bytesperline = fourcc == V4L2_PIX_FMT_YUYV ? mWidth * 2 : 0;
        // The YUYV size serves both formats; an MJPEG frame bigger than a buffer is refused in
        // FillBuffer.
        out.fmt.pix.sizeimage = mWidth * mHeight * 2;
        out.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
        if (request == VIDIOC_S_FMT) {
            mFourcc = fourcc;
            // %.4s prints the fourcc's four bytes as text.
            Report("video-format %.4s %ux%u", reinterpret_cast<const char*>(&fourcc), mWidth, mHeight);
        }
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_S_PARM:
    case VIDIOC_G_PARM: {
        Arg arg(client, sizeof(v4l2_streamparm));
        v4l2_streamparm* parm = arg.As<v4l2_streamparm>();
        if (!parm || parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return done(-1, EINVAL);
        v4l2_streamparm out = *parm;
        out.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        // The rate is fixed, so S_PARM ignores the requested rate and answers as G_PARM does.
        out.parm.capture.timeperframe = {1, mFps};
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_REQBUFS: {
        Arg arg(client, sizeof(v4l2_requestbuffers));
        v4l2_requestbuffers* req = arg.As<v4l2_requestbuffers>();
        if (!req || req->memory != V4L2_MEMORY_MMAP || req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return done(-1, EINVAL);
        if (mStreaming)
            return done(-1, EBUSY);
        const uint32_t page = uint32_t(sysconf(_SC_PAGESIZE));
        // Each buffer is width×height×2 rounded up to a page, so every offset is page-aligned; for
        // example, 640×480 gives 614400, already 150 pages of 4096 bytes.
        mBufferSize = (mWidth * mHeight * 2 + page - 1) / page * page;
        mBufferCount = std::min(req->count, kMaxBuffers);
        mQueued.clear();
        // The backing file is resized to hold every buffer; a count of 0 truncates it to nothing.
        if (mBacking < 0 || ftruncate(mBacking, off_t(mBufferSize) * mBufferCount) != 0)
            return done(-1, ENOMEM);
        v4l2_requestbuffers out = *req;
        out.count = mBufferCount;
        out.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        Arg arg(client, sizeof(v4l2_buffer));
        v4l2_buffer* buffer = arg.As<v4l2_buffer>();
        // QUERYBUF and QBUF share these checks and the offset index×size, which the program passes
        // to mmap on the camera node.
        if (!buffer || buffer->index >= mBufferCount || buffer->memory != V4L2_MEMORY_MMAP)
            return done(-1, EINVAL);
        v4l2_buffer out = *buffer;
        out.length = mBufferSize;
        out.m.offset = buffer->index * mBufferSize; // page-aligned: the program maps it
        if (request == VIDIOC_QBUF) {
            // A buffer already queued fails with EINVAL; otherwise it joins the back of mQueued,
            // and FillBuffer takes from the front.
            if (std::find(mQueued.begin(), mQueued.end(), int(buffer->index)) != mQueued.end())
                return done(-1, EINVAL);
            mQueued.push_back(int(buffer->index));
            out.flags = V4L2_BUF_FLAG_QUEUED | V4L2_BUF_FLAG_MAPPED;
        }
        fill(arg, &out, sizeof out);
        return done(0, 0);
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        const bool on = request == VIDIOC_STREAMON;
        // STREAMON needs buffers and a format stored by S_FMT first. STREAMOFF drops the queued
        // buffers and fails a waiting DQBUF with EINVAL.
        if (on && (mBufferCount == 0 || mFourcc == 0))
            return done(-1, EINVAL);
        if (mStreaming != on)
            Report("video-stream %s", on ? "on" : "off");
        mStreaming = on;
        if (!on) {
            mQueued.clear();
            if (mPendingClient) {
                FinishDequeue(mPendingClient, mPendingArg, -1, EINVAL, 0, 0);
                mPendingClient = nullptr;
                mPendingArg = nullptr;
            }
        }
        return done(0, 0);
    }
    case VIDIOC_DQBUF: {
        // Only one DQBUF may wait at a time. It is answered later by FrameLoop, so the client and
        // its argument are referenced to outlive this callback, and the start time is kept for the
        // timeout. Returning true without completing keeps the program waiting inside its ioctl.
        if (!mStreaming || mPendingClient)
            return done(-1, EINVAL);
        Arg arg(client, sizeof(v4l2_buffer));
        if (!arg.data)
            return done(-1, EFAULT);
        // Answered by the frame thread with the next frame.
        mPendingClient = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
        mPendingArg = static_cast<UMockdevIoctlData*>(g_object_ref(arg.data));
        mPendingSinceNs = NowNs();
        lock.unlock();
        mVideoWake.notify_all();
        return true;
    }
    default:
        // Any other request fails with ENOTTY.
        return done(-1, ENOTTY);
    }
}

// Called with mVideoMutex held, from FrameLoop, STREAMOFF and Unplug. On success, the program's
// v4l2_buffer is copied, filled with the index, byte count, offset, a monotonic timestamp and an
// increasing sequence number, and written back. In every case the request is completed, and both
// references taken at DQBUF are dropped afterwards.
void ZotUmockBed::FinishDequeue(UMockdevIoctlClient* client, UMockdevIoctlData* arg, int result, int error,
                                uint32_t index, uint32_t bytes) {
    if (result == 0) {
        v4l2_buffer out{};
        std::memcpy(&out, arg->data, std::min<size_t>(sizeof out, size_t(arg->data_len)));
        out.index = index;
        out.bytesused = bytes;
        out.length = mBufferSize;
        out.m.offset = index * mBufferSize;
        out.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        out.field = V4L2_FIELD_NONE;
        out.sequence = mSequence++;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        out.timestamp.tv_sec = now.tv_sec;
        out.timestamp.tv_usec = now.tv_nsec / 1000;
        umockdev_ioctl_data_update(arg, 0, reinterpret_cast<uint8_t*>(&out), sizeof out);
    }
    g_object_unref(arg);
    Complete(client, result, error);
    g_object_unref(client); // the reference taken when the answer was deferred
}

// Writes a frame into the oldest queued buffer, then dequeues that buffer. Returns false with the
// queue unchanged when nothing is queued, there is no backing file, the frame size differs from
// the advertised one, or compression or a write fails.
bool ZotUmockBed::FillBuffer(const ZotSimMediaReader::View& view, uint32_t& index, uint32_t& bytes) {
    if (mQueued.empty() || mBacking < 0 || view.width != mWidth || view.height != mHeight)
        return false;
    index = uint32_t(mQueued.front());
    const off_t offset = off_t(index) * mBufferSize;
    if (mFourcc == V4L2_PIX_FMT_YUYV) {
        bytes = view.width * view.height * 2;
        // Rows are copied one at a time because the source pitch can exceed width×2.
        for (uint32_t y = 0; y < view.height; ++y)
            if (pwrite(mBacking, view.data + size_t(y) * view.pitch, view.width * 2,
                       offset + off_t(y) * view.width * 2) < 0)
                return false;
    } else {
        // YUYV to 4:2:2 planes, then a real JPEG frame.
        const uint32_t w = view.width, h = view.height;
        // Packed YUYV holds Y0 U Y1 V for each pixel pair. It is split into a full-size Y plane
        // and half-width U and V planes: for example, the row Y0 U0 Y1 V0 Y2 U1 Y3 V1 gives Y0 to
        // Y3, U0 U1 and V0 V1.
        std::vector<uint8_t> planes(size_t(w) * h * 2);
        uint8_t* yPlane = planes.data();
        uint8_t* uPlane = yPlane + size_t(w) * h;
        uint8_t* vPlane = uPlane + size_t(w / 2) * h;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = view.data + size_t(y) * view.pitch;
            for (uint32_t x = 0; x < w / 2; ++x) {
                yPlane[size_t(y) * w + 2 * x] = row[4 * x];
                uPlane[size_t(y) * (w / 2) + x] = row[4 * x + 1];
                yPlane[size_t(y) * w + 2 * x + 1] = row[4 * x + 2];
                vPlane[size_t(y) * (w / 2) + x] = row[4 * x + 3];
            }
        }
        const unsigned char* src[3] = {yPlane, uPlane, vPlane};
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        // Quality 90, with 4:2:2 subsampling to match the planes; turbojpeg allocates the output,
        // which is freed with tjFree on every path.
        if (tjCompressFromYUVPlanes(static_cast<tjhandle>(mJpegHandle), src, int(w), nullptr, int(h),
                                    TJSAMP_422, &jpeg, &size, 90, TJFLAG_FASTDCT) != 0) {
            tjFree(jpeg);
            return false;
        }
        // A JPEG larger than a buffer is dropped rather than spilling into the next buffer.
        const bool fits = size <= mBufferSize && pwrite(mBacking, jpeg, size, offset) == ssize_t(size);
        tjFree(jpeg);
        if (!fits)
            return false;
        bytes = uint32_t(size);
    }
    mQueued.erase(mQueued.begin());
    return true;
}

// Answers the pending DQBUF with the simulator's next frame. The reader is
// polled under the lock (it is not thread-safe and Unplug closes it), in
// short sleeps so that the handler thread never waits long for the lock.
void ZotUmockBed::FrameLoop() {
    while (!mQuit) {
        std::unique_lock lock(mVideoMutex);
        // Waits up to 20 ms for a pending DQBUF or quit. The check follows each wake because
        // Unplug or STREAMOFF may have answered the request meanwhile.
        mVideoWake.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return mQuit.load() || mPendingClient != nullptr; });
        if (!mPendingClient)
            continue;
        uint32_t index = 0, bytes = 0;
        bool filled = false;
        // Only a new frame is read, and FillBuffer runs inside the reader's callback.
        if (mReader.IsOpen() && mReader.HasNew())
            mReader.Read(
                [&](const ZotSimMediaReader::View& view) { filled = FillBuffer(view, index, bytes); }, true);
        // Three outcomes: the frame is delivered; more than 100 ms have passed and the call fails
        // with EAGAIN; or the lock is dropped for 2 ms and the reader polled again. A new frame
        // that could not be filled also leads to waiting until the timeout.
        if (filled) {
            FinishDequeue(mPendingClient, mPendingArg, 0, 0, index, bytes);
        } else if (NowNs() - mPendingSinceNs > kDequeueWaitNs) {
            FinishDequeue(mPendingClient, mPendingArg, -1, EAGAIN, 0, 0);
        } else {
            lock.unlock();
            usleep(2000);
            continue;
        }
        // Clearing the slot lets the next DQBUF wait.
        mPendingClient = nullptr;
        mPendingArg = nullptr;
    }
}

// The simulator's audio blocks into the pipe source as they are published,
// so the source runs in real time. The pipe is opened again after a replug
// (a test that unplugs the source as well gets a new one).
void ZotUmockBed::AudioLoop() {
    int fifo = -1;
    ZotSimMediaReader reader;
    while (!mQuit) {
        // While unplugged, the reader and fifo are closed so both are reopened after a replug,
        // possibly with a new shm name from Plug.
        if (!mPlugged) {
            reader.Close();
            if (fifo >= 0)
                close(fifo);
            fifo = -1;
            usleep(5000);
            continue;
        }
        if (fifo < 0)
            fifo = open(mOptions.audioFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (!reader.IsOpen()) {
            std::string why, shm;
            {
                std::lock_guard plug(mPlugMutex);
                // Plug rewrites mAudioShm under mPlugMutex, so it is copied under the same lock.
                shm = mAudioShm;
            }
            if (fifo < 0 || shm.empty() || !reader.Open(shm, ZotSimMedia::Kind::Audio, why)) {
                usleep(20000);
                continue;
            }
        }
        // After waiting for a block, every block available is written until Read returns something
        // other than a frame.
        reader.WaitForNew(50);
        while (reader.Read([&](const ZotSimMediaReader::View& view) {
            (void)!write(fifo, view.data, view.size); // a full pipe drops the block
        }) == ZotSimMediaReader::Result::Frame) {
        }
    }
    if (fifo >= 0)
        close(fifo);
}
