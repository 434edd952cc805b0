#pragma once
#include "sim/ZotSimMediaReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

// A umockdev test bed that shows one Tovi as the kernel would: the USB
// devices with their ids and serial, the serial bridge's /dev/ttyUSB0, the
// camera's /dev/video0 and the HID interface's /dev/hidraw0. A running
// tovi-sim answers behind the nodes: its pseudo-terminal is bridged to the
// tty, its camera frames fill the V4L2 buffers (YUYV, or MJPEG encoded here),
// its HID engine answers the feature reports.
//
// What the program asked of the devices goes to a report file, one line each:
//   tty-set ospeed=N ispeed=N bother=0|1 csize=N parenb=0|1 cstopb=0|1 crtscts=0|1
//   modem dtr=0|1 rts=0|1
//   hid-set CODE
//   video-format FOURCC WxH
//   video-stream on|off
//   unplug | replug
//
// The ioctl handlers run on umockdev's worker thread and never block: a DQBUF
// with no new frame is answered by the frame thread when one arrives (at most
// 100 ms later, EAGAIN otherwise), since poll() on the node is always ready.
class ZotUmockBed {
public:
    struct Options {
        std::string id;          // the Tovi id, as in the camera name
        std::string simRegistry; // tovi-sim's --runtime-dir
        std::string report;      // report file
        std::string description; // where the sysfs description is written (optional)
        std::string replay;      // load this description instead of building one
        std::string audioFifo;   // the simulator's audio goes here in real time (a pipe source)
        bool mjpegOnly = false;  // the camera offers MJPEG alone
        bool refuseCustomBaud = false;
        bool deniedCamera = false; // /dev/video0 without permission for the program
    };

    explicit ZotUmockBed(const Options& options);
    ~ZotUmockBed();

    bool Start(std::string& error);
    // Commands of the control FIFO: "unplug", "replug".
    void Command(const std::string& line);
    void Stop();

    // The sysfs description (umockdev-record format) of one Tovi.
    static std::string Description(const std::string& id);

private:
    struct Handler;

    bool Plug(std::string& error);
    void Unplug();
    bool ReadSimEntry(std::string& error);
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    static int OnSerialIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static int OnSerialData(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static int OnHidIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static int OnVideoIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);

    bool SerialIoctl(UMockdevIoctlClient* client);
    bool HidIoctl(UMockdevIoctlClient* client);
    bool VideoIoctl(UMockdevIoctlClient* client);

    void BridgeLoop();
    void AudioLoop();
    void FrameLoop();
    // Fills the next queued buffer with `view`; false when none is queued.
    bool FillBuffer(const ZotSimMediaReader::View& view, uint32_t& index, uint32_t& bytes);
    void FinishDequeue(UMockdevIoctlClient* client, UMockdevIoctlData* arg, int result, int error,
                       uint32_t index, uint32_t bytes);

    Options mOptions;
    UMockdevTestbed* mBed = nullptr;
    UMockdevIoctlBase* mSerialHandler = nullptr;
    UMockdevIoctlBase* mHidHandler = nullptr;
    UMockdevIoctlBase* mVideoHandler = nullptr;
    std::string mRoot;
    std::FILE* mReport = nullptr;
    std::mutex mReportMutex;

    // Serial and the simulator's endpoints (mPlugMutex guards them).
    std::mutex mPlugMutex;
    std::string mSimSerial;
    int mSimFd = -1;
    int mTtyMaster = -1;
    int mTtyHold = -1;
    std::atomic<bool> mPlugged{false};
    std::atomic<bool> mQuit{false};
    std::thread mBridge;
    uint32_t mModem = 0; // worker thread only

    // Camera (mVideoMutex guards everything below).
    std::mutex mVideoMutex;
    std::condition_variable mVideoWake;
    std::string mCameraShm;
    ZotSimMediaReader mReader;
    int mBacking = -1;
    uint32_t mFourcc = 0;
    uint32_t mWidth = 1920, mHeight = 1080, mFps = 60;
    uint32_t mBufferSize = 0;
    std::vector<int> mQueued; // indices queued by the program, oldest first
    uint32_t mBufferCount = 0;
    bool mStreaming = false;
    uint32_t mSequence = 0;
    UMockdevIoctlClient* mPendingClient = nullptr;
    UMockdevIoctlData* mPendingArg = nullptr;
    uint64_t mPendingSinceNs = 0;
    std::vector<uint8_t> mJpeg;
    void* mJpegHandle = nullptr;
    std::thread mFrames;

    // Audio (its thread only).
    std::string mAudioShm;
    std::thread mAudio;
};
