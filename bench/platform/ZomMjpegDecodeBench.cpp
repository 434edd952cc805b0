// MJPEG decoding of one 1080p camera frame into YUY2, as the V4L2 camera's
// capture thread does it: libturbojpeg (ZomMjpegDecoder, what the program
// uses) next to FFmpeg's decoder (libavcodec, already a dependency of the
// recorder) plus libyuv's I422ToYUY2, then the frame's conversion to the
// window's BGRA (ZomVideoTool). The frame is tovi-sim's console screen,
// encoded as the test bed's camera encodes it (4:2:2, quality 90).
//   zt_mjpeg_decode_bench [frames]
#include "platform/linux/ZomMjpegDecoder.h"
#include "platform/linux/ZomVideoTool.h"
#include "sim/ZotSimConsole.h"
#include "sim/ZotSimFrameRenderer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {
// Every buffer below is sized from these: YUY2 takes 2 bytes per pixel (1920 × 1080 × 2 =
// 4,147,200 bytes) and BGRA takes 4.
constexpr int kWidth = 1920, kHeight = 1080;
using Clock = std::chrono::steady_clock;

// Sorts a copy and takes the sample at index p × size, clamped to the last one; with 300 samples,
// p = 0.5 picks index 150 and p = 0.99 picks index 297. An empty vector yields 0.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Milliseconds per call of `step`, `frames` times; false when a call failed.
bool Time(int frames, const std::function<bool()>& step, std::vector<double>& ms) {
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        // The first failing call ends the run, but samples already pushed into `ms` stay there.
        if (!step())
            return false;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return true;
}

// Builds the test frame: prints a few console lines, renders them as one YUY2 frame, splits that
// into planar 4:2:2 and compresses it with libturbojpeg.
std::vector<uint8_t> ConsoleJpeg() {
    ZotSimConsole console;
    const std::string lines[] = {"Tovi target console", "login: admin",
                                 "Password:", "Last login: Sun Dec 13 07:00:00 on tty1",
                                 "admin@target:~$ ls -l /var/log | head"};
    for (const std::string& line : lines) {
        for (char c : line)
            console.PutChar(c);
        console.Enter();
    }
    ZotSimFrameRenderer renderer;
    renderer.Configure(kWidth, kHeight, 1, console, "Tovi (BENCH)");
    std::vector<uint8_t> yuy2(size_t(kWidth) * kHeight * 2);
    renderer.RenderFrame(yuy2.data(), 0, 1, 700, 400);
    // The planar copy fits in the same number of bytes as the YUY2 frame: Y is 1920 × 1080 and U
    // and V are 960 × 1080 each, which totals 4,147,200 bytes.
    std::vector<uint8_t> planes(yuy2.size());
    uint8_t* y = planes.data();
    uint8_t* u = y + size_t(kWidth) * kHeight;
    uint8_t* v = u + size_t(kWidth / 2) * kHeight;
    libyuv::YUY2ToI422(yuy2.data(), kWidth * 2, y, kWidth, u, kWidth / 2, v, kWidth / 2, kWidth, kHeight);
    const unsigned char* src[3] = {y, u, v};
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A null `jpeg` with size 0 lets libturbojpeg allocate the output buffer, so it must be
    // released with tjFree after copying.
    tjCompressFromYUVPlanes(handle, src, kWidth, nullptr, kHeight, TJSAMP_422, &jpeg, &size, 90,
                            TJFLAG_FASTDCT);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}
} // namespace

int main(int argc, char** argv) {
    // A count argument below 10, or one `atoi` cannot parse (which gives 0), is raised to 10.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const std::vector<uint8_t> jpeg = ConsoleJpeg();
    std::vector<uint8_t> yuy2(size_t(kWidth) * kHeight * 2), bgra(size_t(kWidth) * kHeight * 4);

    ZomMjpegDecoder turbo;
    std::vector<double> turboMs;
    // A libturbojpeg failure ends the program, because the later conversion step needs a decoded
    // frame.
    if (!Time(
            frames,
            [&] { return turbo.Decode(jpeg.data(), jpeg.size(), kWidth, kHeight, yuy2.data(), kWidth * 2); },
            turboMs)) {
        std::printf("libturbojpeg could not decode the frame\n");
        return 1;
    }

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!context || avcodec_open2(context, codec, nullptr) != 0 || !packet || !frame) {
        std::printf("libavcodec has no usable MJPEG decoder\n");
        return 1;
    }
    // libavcodec requires AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past the end of the input
    // data, so the JPEG is copied into a larger buffer and the packet size still counts only the
    // JPEG bytes.
    std::vector<uint8_t> padded(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(jpeg.begin(), jpeg.end(), padded.begin());
    std::vector<double> ffmpegMs;
    const bool ffmpegOk = Time(
        frames,
        [&] {
            packet->data = padded.data();
            packet->size = int(jpeg.size());
            // Each call must turn one packet into one frame; if the decoder holds a frame back,
            // receive fails and the whole libavcodec run is reported as failed.
            if (avcodec_send_packet(context, packet) != 0 || avcodec_receive_frame(context, frame) != 0)
                return false;
            // The YUY2 repacking is inside the timed call so that both decoders are measured up to
            // the same output format.
            const bool ok = frame->width == kWidth && frame->height == kHeight &&
                            libyuv::I422ToYUY2(frame->data[0], frame->linesize[0], frame->data[1],
                                               frame->linesize[1], frame->data[2], frame->linesize[2],
                                               yuy2.data(), kWidth * 2, kWidth, kHeight) == 0;
            // Releases the frame's buffers before the next call reuses `frame`.
            av_frame_unref(frame);
            return ok;
        },
        ffmpegMs);
    // These are freed whether or not the libavcodec run succeeded.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);

    std::vector<double> convertMs;
    // The result is not checked: the conversion reads whatever YUY2 data the last successful
    // decode left in `yuy2`.
    Time(
        frames,
        [&] {
            return ZomVideoTool::ConvertImage(kWidth, kHeight, ZomVideoTool::kFormatYuvs, yuy2.data(),
                                              kWidth * 2, kWidth, kHeight, ZomVideoTool::kFormatBgra,
                                              bgra.data(), kWidth * 4) == 0;
        },
        convertMs);

    std::printf("1080p MJPEG frame of %zu bytes (4:2:2, quality 90), %d frames each:\n", jpeg.size(), frames);
    std::printf("  decode to YUY2, libturbojpeg:          median %.2f ms, p99 %.2f ms\n",
                Percentile(turboMs, 0.5), Percentile(turboMs, 0.99));
    // A libavcodec failure is only reported and does not change the exit status.
    if (ffmpegOk)
        std::printf("  decode to YUY2, libavcodec + libyuv:   median %.2f ms, p99 %.2f ms\n",
                    Percentile(ffmpegMs, 0.5), Percentile(ffmpegMs, 0.99));
    else
        std::printf("  decode to YUY2, libavcodec: failed\n");
    std::printf("  YUY2 -> BGRA 1920x1080 (ZomVideoTool): median %.2f ms, p99 %.2f ms\n",
                Percentile(convertMs, 0.5), Percentile(convertMs, 0.99));
    if (ffmpegOk)
        std::printf("  faster decoder: %s\n",
                    Percentile(ffmpegMs, 0.5) < Percentile(turboMs, 0.5) ? "libavcodec" : "libturbojpeg");
    return 0;
}
