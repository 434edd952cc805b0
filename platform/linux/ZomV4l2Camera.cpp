/*
 * Drives a V4L2 capture device. Open negotiates pixel format, size and rate, maps the driver's
 * buffers and starts streaming; AcquireFrame dequeues a filled buffer and ReleaseFrame queues it
 * back. YUYV frames point straight into the mapped buffer, while MJPEG frames are decoded into
 * mDecoded, one image shared by every MJPEG frame. Once the device reports it has gone, mLost is
 * set and never cleared, so later calls return Lost or do nothing and Stop skips STREAMOFF. The
 * destructor stops streaming, unmaps the buffers and closes the descriptor, also for a half-built
 * camera that Open drops.
 */
#include "platform/linux/ZomV4l2Camera.h"

#include "app/ZocDeviceAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr int kBufferCount = 4;

// Repeats an ioctl interrupted by a signal; any other result, including failure, goes back to the
// caller with errno intact.
int Xioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Errors that mark the camera lost; any other error is taken as passing and the frame is simply
// skipped.
bool IsGone(int error) {
    return error == ENODEV || error == ENXIO || error == EIO;
}
} // namespace

std::vector<ZomV4l2FormatChooser::Offer> ZomV4l2Camera::EnumerateOffers(int fd) {
    std::vector<ZomV4l2FormatChooser::Offer> offers;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Each loop ends at the first failing ioctl, which is how the driver ends its list, or at its
    // index cap, so a driver that keeps answering cannot hold the loop. Only YUYV and MJPEG
    // formats are kept.
    for (desc.index = 0; Xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0 && desc.index < 64; ++desc.index) {
        if (desc.pixelformat != V4L2_PIX_FMT_YUYV && desc.pixelformat != V4L2_PIX_FMT_MJPEG)
            continue;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0 && size.index < 256;
             ++size.index) {
            // A stepwise or continuous size ends the size list of this format; nothing from it
            // becomes an offer.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break; // stepwise sizes: the exact request is tried at open
            ZomV4l2FormatChooser::Offer offer{
                desc.pixelformat, int(size.discrete.width), int(size.discrete.height), {}};
            v4l2_frmivalenum interval{};
            interval.pixel_format = desc.pixelformat;
            interval.width = size.discrete.width;
            interval.height = size.discrete.height;
            for (interval.index = 0;
                 Xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0 && interval.index < 64;
                 ++interval.index) {
                if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE || interval.discrete.numerator == 0)
                    break;
                // A frame interval is seconds per frame, so the rate is its inverse: 1/30 gives
                // 30.0, and 1001/30000 gives 29.97. A size with no discrete intervals is still
                // offered, with no rates.
                offer.rates.push_back(double(interval.discrete.denominator) / interval.discrete.numerator);
            }
            offers.push_back(std::move(offer));
        }
    }
    return offers;
}

std::unique_ptr<ZomV4l2Camera> ZomV4l2Camera::Open(const std::string& path, const ZomCameraSpec& requested,
                                                   std::string& error) {
    std::unique_ptr<ZomV4l2Camera> camera(new ZomV4l2Camera());
    camera->mFd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (camera->mFd < 0) {
        const int code = errno;
        // Report decides which message is used: when it returns true the access-denied text from
        // DeniedError, otherwise the path with strerror.
        error = ZocDeviceAccess::Report(path, "camera", code) ? ZocDeviceAccess::DeniedError(path)
                                                              : path + ": " + std::strerror(code);
        return nullptr;
    }
    ZocDeviceAccess::Opened(path);
    // Integer frames per second: 30000/1001 gives 29; a zero denominator gives 0.
    int fps = requested.fpsDenominator > 0 ? requested.fpsNumerator / requested.fpsDenominator : 0;
    auto offers = EnumerateOffers(camera->mFd);
    ZomV4l2FormatChooser::Choice choice;
    // With nothing discrete listed, YUYV at the requested size and rate is asked for, and S_FMT
    // below lets the driver adjust it.
    if (offers.empty()) {
        // Cameras with stepwise sizes list nothing discrete: ask for YUYV.
        choice = {true, ZomV4l2FormatChooser::kYuyv, requested.width, requested.height, double(fps), {}};
    } else {
        choice = ZomV4l2FormatChooser::Choose(offers, requested.width, requested.height, fps);
        if (!choice.ok) {
            error = choice.error;
            return nullptr;
        }
    }

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(choice.width);
    format.fmt.pix.height = uint32_t(choice.height);
    format.fmt.pix.pixelformat = choice.fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // S_FMT writes back what the driver accepted; a changed size is kept in mSpec below, but a
    // changed pixel format fails the open.
    if (Xioctl(camera->mFd, VIDIOC_S_FMT, &format) != 0) {
        error = std::string("setting the format failed: ") + std::strerror(errno);
        return nullptr;
    }
    if (format.fmt.pix.pixelformat != choice.fourcc) {
        error = "the camera refused the pixel format";
        return nullptr;
    }
    camera->mFourcc = format.fmt.pix.pixelformat;
    camera->mBytesPerLine = int(format.fmt.pix.bytesperline);
    camera->mSpec = requested;
    // The format is YUY2 for both pixel formats, since MJPEG frames are decoded to YUY2 before
    // they are handed out.
    camera->mSpec.format = ZomCameraSpec::kFormatYuy2;
    camera->mSpec.width = int(format.fmt.pix.width);
    camera->mSpec.height = int(format.fmt.pix.height);

    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    // The rate is rounded to a whole number of frames per 1 second: 29.97 + 0.5 gives a 1/30
    // interval.
    parm.parm.capture.timeperframe.denominator = uint32_t(choice.rate + 0.5);
    // The driver writes back the interval it chose, and its inverse becomes the spec's rate; when
    // S_PARM fails or gives a zero numerator, the rounded request is kept at /1.
    if (Xioctl(camera->mFd, VIDIOC_S_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator != 0) {
        camera->mSpec.fpsNumerator = int(parm.parm.capture.timeperframe.denominator);
        camera->mSpec.fpsDenominator = int(parm.parm.capture.timeperframe.numerator);
    } else {
        camera->mSpec.fpsNumerator = int(choice.rate + 0.5);
        camera->mSpec.fpsDenominator = 1;
    }
    if (camera->mFourcc == V4L2_PIX_FMT_MJPEG)
        camera->mDecoded.resize(size_t(camera->mSpec.width) * size_t(camera->mSpec.height) * 2);
    // A failed Start leaves any mapped buffers in mBuffers; dropping the camera runs the
    // destructor, which unmaps them and closes the descriptor.
    if (!camera->Start(error))
        return nullptr;
    return camera;
}

bool ZomV4l2Camera::Start(std::string& error) {
    v4l2_requestbuffers request{};
    // The driver may grant a different count than kBufferCount; the loop below uses the granted
    // count, and zero buffers fails.
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(mFd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
        error = std::string("the camera gave no streaming buffers: ") + std::strerror(errno);
        return false;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (Xioctl(mFd, VIDIOC_QUERYBUF, &buffer) != 0) {
            error = std::string("querying a buffer failed: ") + std::strerror(errno);
            return false;
        }
        void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, buffer.m.offset);
        if (start == MAP_FAILED) {
            error = std::string("mapping a buffer failed: ") + std::strerror(errno);
            return false;
        }
        // The buffer is recorded before QBUF, so Stop still unmaps it if queueing fails.
        mBuffers.push_back({start, buffer.length});
        if (Xioctl(mFd, VIDIOC_QBUF, &buffer) != 0) {
            error = std::string("queueing a buffer failed: ") + std::strerror(errno);
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(mFd, VIDIOC_STREAMON, &type) != 0) {
        error = std::string("starting the stream failed: ") + std::strerror(errno);
        return false;
    }
    mStreaming = true;
    return true;
}

void ZomV4l2Camera::Stop() {
    // A lost device gets no STREAMOFF; its mappings are still released.
    if (mStreaming && !mLost) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(mFd, VIDIOC_STREAMOFF, &type);
    }
    mStreaming = false;
    for (Buffer& buffer : mBuffers)
        munmap(buffer.start, buffer.length);
    mBuffers.clear();
}

ZomV4l2Camera::~ZomV4l2Camera() {
    Stop();
    if (mFd >= 0)
        ::close(mFd);
}

bool ZomV4l2Camera::WaitForFrame(int timeoutMs) {
    if (mLost || !mStreaming)
        return ZomCameraDeviceI::WaitForFrame(timeoutMs);
    // Errors and hang-ups end the wait too; AcquireFrame tells them apart.
    pollfd pfd{mFd, POLLIN, 0};
    // Returns true on readable data and also on error or hang-up events, since poll reports those
    // regardless of the requested events.
    return poll(&pfd, 1, timeoutMs) > 0;
}

ZomCameraDeviceI::Acquire ZomV4l2Camera::AcquireFrame(ZomCameraFrame& frame) {
    if (mLost || !mStreaming)
        return mLost ? Acquire::Lost : Acquire::NoFrame;
    pollfd pfd{mFd, POLLIN, 0};
    // A zero timeout: this checks readiness and never waits, leaving waiting to WaitForFrame.
    int ready = poll(&pfd, 1, 0);
    if (ready < 0)
        return errno == EINTR ? Acquire::NoFrame : (mLost = true, Acquire::Lost);
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        mLost = true;
        return Acquire::Lost;
    }
    if (!(pfd.revents & POLLIN))
        return Acquire::NoFrame;

    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    // With the descriptor non-blocking, an empty queue fails DQBUF with EAGAIN, which is not a
    // gone error and gives NoFrame.
    if (Xioctl(mFd, VIDIOC_DQBUF, &buffer) != 0) {
        if (IsGone(errno)) {
            mLost = true;
            return Acquire::Lost;
        }
        return Acquire::NoFrame;
    }
    // An index outside the mapped buffers gives NoFrame and is not requeued.
    if (buffer.index >= mBuffers.size())
        return Acquire::NoFrame;

    const auto* data = static_cast<const uint8_t*>(mBuffers[buffer.index].start);
    frame.width = mSpec.width;
    frame.height = mSpec.height;
    frame.format = ZomCameraSpec::kFormatYuy2;
    // Driver timestamp in nanoseconds: 2 s and 500 us give 2,000,500,000 ns.
    frame.timestampNs =
        uint64_t(buffer.timestamp.tv_sec) * 1000000000ull + uint64_t(buffer.timestamp.tv_usec) * 1000ull;
    // Frames are numbered by this camera from 1, not by the driver's sequence.
    frame.sequence = ++mSequence;
    frame.slot = int(buffer.index);
    bool usable = !(buffer.flags & V4L2_BUF_FLAG_ERROR);
    if (mFourcc == V4L2_PIX_FMT_MJPEG) {
        // The decoded image lands in mDecoded with a pitch of two bytes per pixel; slot still
        // names the mapped buffer, so ReleaseFrame requeues it.
        usable = usable && mDecoder.Decode(data, buffer.bytesused, mSpec.width, mSpec.height, mDecoded.data(),
                                           mSpec.width * 2);
        frame.pixels = mDecoded.data();
        frame.pitch = mSpec.width * 2;
    } else {
        // A YUYV frame must fill every line of the image: 2560 bytes per line at 720 lines needs
        // at least 1,843,200 bytes.
        usable = usable && buffer.bytesused >= uint32_t(mBytesPerLine) * uint32_t(mSpec.height);
        frame.pixels = data;
        frame.pitch = mBytesPerLine;
    }
    if (!usable) {
        // A damaged frame is dropped and its buffer goes straight back.
        ReleaseFrame(frame);
        return Acquire::NoFrame;
    }
    return Acquire::Frame;
}

void ZomV4l2Camera::ReleaseFrame(ZomCameraFrame& frame) {
    // A negative slot means no buffer is held; after loss the driver's queue is no longer used.
    if (frame.slot < 0 || mLost)
        return;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = uint32_t(frame.slot);
    if (Xioctl(mFd, VIDIOC_QBUF, &buffer) != 0 && IsGone(errno))
        mLost = true;
    // Clearing slot and pixels makes a second release of the same frame do nothing.
    frame.slot = -1;
    frame.pixels = nullptr;
}
