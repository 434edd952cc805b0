#pragma once
#include "media/ZotInLineRingBuffer.h"
#include "platform/linux/ZomCameraSpec.h"

#include <atomic>
#include <cstdint>
#include <vector>

// One slot of the video panel's ring: a BGRA picture and its size. Each slot
// keeps its own size, so a frame-size change never frees or over-reads a
// buffer the other side holds: the writer resizes only the slot it holds,
// and the reader copies no more than the slot and its texture both have.
struct ZocRgb32FrameData {
    uint64_t frameNumber = 0; // the capture's frame count
    uint64_t timestampNs = 0; // camera timestamp (CLOCK_MONOTONIC) of the frame
    uint64_t convertedNs = 0; // when the conversion ended (CLOCK_MONOTONIC)
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width x height BGRA, pitch width x 4
    // The picture letterboxed to the texture size, when the texture is
    // smaller than the frame and the capture thread does the scaling.
    int scaledWidth = 0;
    int scaledHeight = 0;
    std::vector<uint8_t> scaled;
};

// The video panel's two-slot ring, filled on the capture thread and emptied
// by the main thread. Buffers grow only when the frame size grows: at a
// steady size nothing is allocated per frame.
class ZocRgb32FrameBuffer : public ZotInLineRingBuffer<ZocRgb32FrameData> {
public:
    ZocRgb32FrameBuffer() : ZotInLineRingBuffer<ZocRgb32FrameData>(2) {}

    // Size of the latest converted frame (0 until the first one).
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    // Size the frames should be scaled to on the capture thread; 0 or the
    // frame size: no scaling (the GPU scales when drawing).
    std::atomic<int> targetWidth{0};
    std::atomic<int> targetHeight{0};

    // Converts one YUY2 camera frame into the next free slot. False when the
    // frame was dropped (ring full, bad frame, failed conversion).
    bool Produce(const ZomCameraFrame& frame, uint64_t frameNumber);
};
