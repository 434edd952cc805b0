/*
 * Converts a packed YUV camera frame into a BGRA picture in the next free slot of a ring, scales a
 * copy to a target size when one is set and differs, and stamps the time the conversion finished.
 * Produce claims the slot with BeginWrite and commits it through EndWrite only when the base
 * conversion succeeded.
 */
#include "media/ZocRgb32FrameBuffer.h"

#include "platform/linux/ZomVideoTool.h"

#include <ctime>

namespace {
// Sizes `buffer` for a width x height BGRA picture; allocates only when it
// must grow.
bool SizeBuffer(std::vector<uint8_t>& buffer, int width, int height) {
    // The 16384 limit caps one picture at 16384 × 16384 × 4 bytes, 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    buffer.resize(size_t(width) * size_t(height) * 4);
    return true;
}
} // namespace

bool ZocRgb32FrameBuffer::Produce(const ZomCameraFrame& frame, uint64_t frameNumber) {
    const int w = frame.width, h = frame.height;
    // The packed source needs at least two bytes per pixel in each row.
    if (!frame.pixels || w <= 0 || h <= 0 || frame.pitch < w * 2)
        return false;
    // Recorded before a slot is claimed, so they change even when no slot is free.
    width = w;
    height = h;

    ZocRgb32FrameData* slot = BeginWrite();
    if (!slot)
        return false;
    bool ok = SizeBuffer(slot->rgb, w, h);
    if (ok) {
        slot->width = w;
        slot->height = h;
        slot->frameNumber = frameNumber;
        slot->timestampNs = frame.timestampNs;
        ok = ZomVideoTool::ConvertImage(w, h, ZomVideoTool::kFormatYuvs, frame.pixels, frame.pitch, w, h,
                                        ZomVideoTool::kFormatBgra, slot->rgb.data(), w * 4) == 0;
    }
    // Cleared first so a reader sees 0 when scaling is skipped or fails; 1920x1080 with a 1280x720
    // target gets a scaled copy.
    slot->scaledWidth = slot->scaledHeight = 0;
    const int tw = targetWidth, th = targetHeight;
    if (ok && tw > 0 && th > 0 && (tw != w || th != h) && SizeBuffer(slot->scaled, tw, th)) {
        if (ZomVideoTool::ConvertImage(w, h, ZomVideoTool::kFormatBgra, slot->rgb.data(), w * 4, tw, th,
                                       ZomVideoTool::kFormatBgra, slot->scaled.data(), tw * 4) == 0) {
            slot->scaledWidth = tw;
            slot->scaledHeight = th;
        }
    }
    if (ok) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Monotonic nanoseconds, unaffected by wall-clock changes.
        slot->convertedNs = uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
    }
    // A failed scaling still commits the slot with its base picture; only a failed base conversion
    // discards it.
    EndWrite(ok);
    return ok;
}
