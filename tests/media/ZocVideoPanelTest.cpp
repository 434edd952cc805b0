/*
 * Tests the ring that converts YUY2 camera frames into four-byte pixels for the panel, and the
 * panel's static layout helpers. Yuy2Frame builds a one-colour input frame. Each ring test
 * produces into a ZocRgb32FrameBuffer and reads through BeginRead/EndRead pairs, with one read
 * open at a time. The layout tests feed fixed sizes to the centring, rounding, copy-rectangle and
 * window-fitting helpers and check the numbers.
 */
#include "media/ZocVideoPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// A YUY2 picture of one colour (full range: Y 255, neutral chroma = white).
struct Yuy2Frame {
    // Owns the bytes that frame.pixels points to, so the frame is usable only while this object
    // lives.
    std::vector<uint8_t> bytes;
    ZomCameraFrame frame;
    Yuy2Frame(int width, int height, uint8_t y) : bytes(size_t(width) * size_t(height) * 2) {
        // Two bytes per pixel, luma then chroma at 128: a 64 x 32 frame takes 4096 bytes, 128 to a
        // row.
        for (size_t i = 0; i < bytes.size(); i += 2) {
            bytes[i] = y;
            bytes[i + 1] = 128;
        }
        frame.pixels = bytes.data();
        frame.pitch = width * 2;
        frame.width = width;
        frame.height = height;
        frame.timestampNs = 7;
    }
};
} // namespace

TEST(VideoRingTest, FullRingKeepsTheOlderFramesAndTheReaderGetsThemInOrder) {
    ZocRgb32FrameBuffer ring;
    Yuy2Frame frame(64, 32, 200);
    // The ring holds two frames: the third Produce is refused while both wait unread, and the
    // older frames are kept.
    EXPECT_TRUE(ring.Produce(frame.frame, 1));
    EXPECT_TRUE(ring.Produce(frame.frame, 2));
    EXPECT_FALSE(ring.Produce(frame.frame, 3)); // full: dropped
    ZocRgb32FrameData* slot = ring.BeginRead();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->frameNumber, 1u);
    EXPECT_EQ(ring.BeginRead(), nullptr); // one reader at a time
    ring.EndRead();
    EXPECT_EQ(ring.BeginRead()->frameNumber, 2u);
    ring.EndRead();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.BeginRead(), nullptr);
}

TEST(VideoRingTest, ConvertsToOpaqueBgraAndRefusesBadFrames) {
    ZocRgb32FrameBuffer ring;
    Yuy2Frame white(8, 4, 255);
    ASSERT_TRUE(ring.Produce(white.frame, 1));
    ZocRgb32FrameData* slot = ring.BeginRead();
    // 8 x 4 pixels at four bytes each: 128 bytes.
    ASSERT_EQ(slot->rgb.size(), 8u * 4u * 4u);
    for (size_t i = 0; i < slot->rgb.size(); i += 4) {
        // The first byte of each BGRA pixel and its alpha byte: white luma gives 255, and alpha is
        // opaque.
        ASSERT_EQ(slot->rgb[i], 255);
        ASSERT_EQ(slot->rgb[i + 3], 255);
    }
    EXPECT_EQ(slot->timestampNs, 7u);
    ring.EndRead();

    ZomCameraFrame bad = white.frame;
    bad.pitch = 4; // shorter than a row
    EXPECT_FALSE(ring.Produce(bad, 2));
    bad = white.frame;
    // A null pixel pointer is refused too; neither bad frame takes a slot.
    bad.pixels = nullptr;
    EXPECT_FALSE(ring.Produce(bad, 3));
    EXPECT_EQ(ring.Count(), 0);
}

// A size change while the reader holds a slot: the held slot keeps its own
// size and buffer; the writer sizes only the slot it fills.
TEST(VideoRingTest, SizeChangeNeverTouchesTheSlotTheReaderHolds) {
    ZocRgb32FrameBuffer ring;
    Yuy2Frame large(192, 108, 100), small(128, 72, 50);
    ASSERT_TRUE(ring.Produce(large.frame, 1));
    ZocRgb32FrameData* held = ring.BeginRead();
    const uint8_t* heldPixels = held->rgb.data();
    // Produced while slot one is held, so it fills the other slot at the new size.
    ASSERT_TRUE(ring.Produce(small.frame, 2));
    EXPECT_EQ(ring.width, 128);
    EXPECT_EQ(held->width, 192);
    EXPECT_EQ(held->rgb.data(), heldPixels);
    // 192 x 108 x 4 = 82944 bytes, unchanged.
    EXPECT_EQ(held->rgb.size(), 192u * 108u * 4u);
    ring.EndRead();
    ZocRgb32FrameData* next = ring.BeginRead();
    EXPECT_EQ(next->width, 128);
    EXPECT_EQ(next->height, 72);
    ring.EndRead();

    // A picture goes into a texture whole, or not at all when it is larger
    // (a cropped corner is never shown).
    struct Case {
        // Slot size, texture size, then the expected copy width and height; a picture wider or
        // taller than the texture gives 0 x 0.
        int slotW, slotH, texW, texH, w, h;
    } cases[] = {
        {1280, 720, 1280, 720, 1280, 720}, {1280, 1024, 1920, 1080, 1280, 1024},
        {1920, 1080, 1280, 720, 0, 0},     {1920, 720, 1280, 720, 0, 0},
        {1280, 1080, 1280, 720, 0, 0},
    };
    for (const Case& c : cases) {
        const SDL_Rect r = ZocVideoPanel::CopyRect(c.slotW, c.slotH, c.texW, c.texH);
        EXPECT_EQ(r.w, c.w) << c.slotW << "x" << c.slotH << " into " << c.texW << "x" << c.texH;
        EXPECT_EQ(r.h, c.h);
    }
}

TEST(VideoRingTest, SteadySizeAllocatesNothingPerFrame) {
    ZocRgb32FrameBuffer ring;
    Yuy2Frame frame(64, 32, 10);
    std::vector<const uint8_t*> buffers;
    // Six produce-read rounds; buffer i must equal buffer i - 2, so no slot reallocates while the
    // size stays 64 x 32.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(ring.Produce(frame.frame, uint64_t(i)));
        ZocRgb32FrameData* slot = ring.BeginRead();
        buffers.push_back(slot->rgb.data());
        ring.EndRead();
    }
    // Two slots, reused in turn.
    for (size_t i = 2; i < buffers.size(); ++i)
        EXPECT_EQ(buffers[i], buffers[i - 2]);
}

TEST(VideoLayoutTest, CentringInAMaximisedWindow) {
    ImVec2 position;
    const float ratio = 1920.0f / 1080.0f;
    // 2560 x 1300 is wider than 16:9, so height limits: 1300 x 1.7778 = 2311.1 wide, centred at
    // (2560 - 2311.1) / 2 = 124.4.
    ImVec2 size = ZocVideoPanel::GetImageSizeAndPositionForCentering(ImVec2(2560, 1300), ratio, position);
    EXPECT_NEAR(size.x, 2311.1f, 0.05f); // pillarbox
    EXPECT_NEAR(position.x, 124.4f, 0.05f);
    EXPECT_EQ(position.y, 0.0f);
    // Rounded down to 2308, with height 2308 / 1.7778 = 1298.25.
    const ImVec2 rounded = ZocVideoPanel::RoundImageSize(size.x, ratio);
    EXPECT_EQ(rounded.x, 2308.0f);
    EXPECT_NEAR(rounded.y, 1298.25f, 0.01f);

    // 1920 x 1200 is narrower than 16:9, so width limits: height 1080, with (1200 - 1080) / 2 = 60
    // above.
    size = ZocVideoPanel::GetImageSizeAndPositionForCentering(ImVec2(1920, 1200), ratio, position);
    EXPECT_EQ(size.x, 1920.0f); // letterbox
    EXPECT_NEAR(position.y, 60.0f, 0.01f);
}

TEST(VideoLayoutTest, WindowFollowsTheVideoRatio) {
    const float r = 1920.0f / 1080.0f;
    struct Case {
        ImVec2 panel, minSize;
        bool resize;
        int dw, dh;
    };
    // The window is 2000 x 1200 throughout. 1000 x 1.7778 = 1777.8 gives +177 width, and 1920 /
    // 1.7778 = 1080 gives +80 height. With a 1700 minimum, the 1601-wide panel needs 1601 / 1.7778
    // = 900.6, so 99 less height. 1777 / 1000 is within 0.005 of the ratio.
    const Case cases[] = {
        {{1600, 1000}, {0, 0}, true, 177, 0},       // grew, too narrow: widen
        {{1920, 1000}, {0, 0}, true, 0, 80},        // grew, too wide: heighten
        {{1601, 1000}, {1700, 1000}, true, 0, -99}, // shrank, too narrow: lower
        {{1777, 1000}, {0, 0}, false, 0, 0},        // already 16:9 within 0.005
    };
    for (const Case& c : cases) {
        auto fit = ZocVideoPanel::FitWindowToVideoRatio(c.panel, 2000, 1200, r, c.minSize);
        EXPECT_EQ(fit.resize, c.resize) << c.panel.x;
        EXPECT_EQ(fit.windowWidth - 2000, c.dw) << c.panel.x;
        EXPECT_EQ(fit.windowHeight - 1200, c.dh) << c.panel.x;
        // The fitted panel must have the video's ratio, or keep its own when no resize is asked.
        EXPECT_NEAR(fit.panel.x / fit.panel.y, c.resize ? r : c.panel.x / c.panel.y, 0.005f);
    }
}
