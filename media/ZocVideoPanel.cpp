/*
 * Shows the camera picture in the main window and takes its frames across two threads. On the
 * capture thread, OnFrame converts each YUY2 frame into the shared ring through Produce and posts
 * a registered SDL event to wake the main loop. On the main thread, Refresh notices frame-size
 * changes and runs Layout once the flicker mitigator allows it. It then has UploadNextFrame put
 * the newest ring slot into a streaming texture, draws it with ImGui and records where it landed.
 * After the window is presented, OnPresented turns the uploaded frame's timestamps into latency
 * samples in s_stats. The ring, the wake event type and the picture ratio are the only state both
 * threads touch.
 */
#include "media/ZocVideoPanel.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "device/transport/ZocToviDevice.h"
#include "media/ZocScreenTextReader.h"
#include "media/ZocVideoCaptureI.h"
#include "platform/linux/ZomEventWait.h"
#include "ui/ZocResizeFlickerMitigator.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {
// Filled by the capture thread in OnFrame and drained by the main thread in UploadNextFrame;
// Layout also writes its target size, which the capture thread scales into.
ZocRgb32FrameBuffer s_rgb32FrameBuffer;
// Zero means no consumer is registered: Initialize does nothing while it is set, and Finalize
// clears it.
int s_consumerId = 0;
// Zero means no wake event is available, so OnFrame posts nothing and the main loop only sees
// frames on its own schedule.
std::atomic<uint32_t> s_wakeEvent{0};
// Written by the capture thread on every accepted frame and read by Layout; it stays 1.0 until the
// first frame arrives.
std::atomic<float> s_videoRatioW2H{1.0f};

// Main thread.
SDL_Texture* s_texture = nullptr;
int s_textureWidth = 0, s_textureHeight = 0;
// Where the last frame drew the picture on the screen (main thread).
ImVec2 s_imageScreenMin;
bool s_imageScreenDrawn = false;
// The frame size seen by the last Refresh; a change sets ZocGlobals::videoResizePending.
int s_width0 = 0, s_height0 = 0;
ImVec2 s_imgSize(0, 0);
ImVec2 s_imgPosition(0, 0);
// Number of the last uploaded frame; zero until the first upload, which hides the frame counter.
uint64_t s_frameCount = 0;
// A value of 1 marks an upload whose frame carried no timestamp: OnPresented counts it as shown
// but takes no latency sample.
uint64_t s_uploadedTimestampNs = 0; // of the frame uploaded since the last present
// Stage times of that frame, from its publication (microseconds).
uint32_t s_uploadedConvertedUs = 0, s_uploadedPickedUs = 0, s_uploadedUploadedUs = 0;
ZocVideoPanel::Stats s_stats;

bool IsCpuArm64() {
    // Computed once through a function-local static, so uname runs on the first call only.
    static const bool arm64 = [] {
        struct utsname name;
        return uname(&name) == 0 &&
               (std::strcmp(name.machine, "aarch64") == 0 || std::strcmp(name.machine, "arm64") == 0);
    }();
    return arm64;
}

uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Gives zero when `toNs` is not after `fromNs`, and caps the result at the 32-bit maximum. For
// example, 1,000,000 ns to 3,500,000 ns gives 2500.
uint32_t MicrosecondsBetween(uint64_t fromNs, uint64_t toNs) {
    return toNs > fromNs ? uint32_t(std::min<uint64_t>((toNs - fromNs) / 1000, ~0u)) : 0;
}
} // namespace

ZocRgb32FrameBuffer& ZocVideoPanel::FrameBuffer() {
    return s_rgb32FrameBuffer;
}

void ZocVideoPanel::Initialize() {
    // Already registered: a second call must not add a second consumer.
    if (s_consumerId != 0)
        return;
    if (SDL_WasInit(SDL_INIT_EVENTS) && s_wakeEvent == 0) {
        uint32_t type = SDL_RegisterEvents(1);
        // SDL_RegisterEvents reports failure as (Uint32)-1, and that value must never be pushed as
        // an event type.
        if (type != uint32_t(-1))
            s_wakeEvent = type;
    }
    if (ZocVideoCaptureI* capture = ZocToviDevice::GetVideoCapture())
        s_consumerId = capture->RegisterConsumer(&ZocVideoPanel::OnFrame, nullptr);
}

void ZocVideoPanel::Finalize() {
    // The consumer is removed before the texture is destroyed.
    if (s_consumerId != 0) {
        if (ZocVideoCaptureI* capture = ZocToviDevice::GetVideoCapture())
            capture->UnRegisterConsumer(s_consumerId);
        s_consumerId = 0;
    }
    if (s_texture) {
        SDL_DestroyTexture(s_texture);
        s_texture = nullptr;
    }
    s_textureWidth = s_textureHeight = 0;
}

bool ZocVideoPanel::IsFrameAvailable() {
    return s_rgb32FrameBuffer.Count() > 0;
}

void ZocVideoPanel::OnFrame(void*, const ZomCameraFrame& frame, uint64_t, uint64_t frameCount) {
    // Capture thread, under the capture's lock.
    static ZocUtils::RefreshRateCounter s_counter("Video", 60, 10);
    s_counter.OnRefresh();
    // While the window is hidden, or the format is not YUY2, frames are counted and then dropped.
    if (!ZocGlobals::windowVisible || frame.format != ZomCameraSpec::kFormatYuy2 || frame.height <= 0)
        return;
    // The ratio is updated before Produce, so Layout sees a new shape even when the ring has no
    // room for this frame.
    s_videoRatioW2H = float(frame.width) / float(frame.height);
    // When Produce does not accept the frame, nothing new is ready and the main loop is not woken.
    if (!s_rgb32FrameBuffer.Produce(frame, frameCount))
        return;
    // Wake the main loop from its wait: the frame is shown at once.
    if (uint32_t type = s_wakeEvent.load()) {
        SDL_Event event;
        SDL_zero(event);
        event.type = type;
        ZomEventWait::Push(event);
    }
}

// For example, a 1280x720 slot in a 1920x1080 texture fills only the top-left 1280x720, while a
// 1920x1080 slot in a 1280x720 texture gives an empty rectangle.
SDL_Rect ZocVideoPanel::CopyRect(int slotWidth, int slotHeight, int textureWidth, int textureHeight) {
    // A picture larger than the texture (converted for the layout before a
    // change) would show only its top-left corner: nothing is copied.
    if (slotWidth > textureWidth || slotHeight > textureHeight)
        return SDL_Rect{0, 0, 0, 0};
    return SDL_Rect{0, 0, std::max(0, slotWidth), std::max(0, slotHeight)};
}

bool ZocVideoPanel::UploadNextFrame() {
    ZocRgb32FrameBuffer& ring = s_rgb32FrameBuffer;
    // Only the newest frame is worth showing: older ones are passed over.
    while (ring.Count() > 1) {
        if (!ring.BeginRead())
            break;
        ring.EndRead();
        ++s_stats.framesSkipped;
    }
    ZocRgb32FrameData* slot = ring.BeginRead();
    if (!slot)
        return false;
    const uint64_t pickedNs = MonotonicNs();
    if (s_texture) {
        // The scaled copy is used only when the capture thread made it at exactly the texture's
        // size. Otherwise the full-size picture is uploaded, and CopyRect rejects it if it is too
        // large.
        const bool useScaled = slot->scaledWidth == s_textureWidth && slot->scaledHeight == s_textureHeight &&
                               slot->scaledWidth > 0;
        const uint8_t* pixels = useScaled ? slot->scaled.data() : slot->rgb.data();
        const int w = useScaled ? slot->scaledWidth : slot->width;
        const int h = useScaled ? slot->scaledHeight : slot->height;
        SDL_Rect rect = CopyRect(w, h, s_textureWidth, s_textureHeight);
        // The pitch is w * 4 because slots hold four bytes per pixel.
        if (rect.w > 0 && rect.h > 0 && SDL_UpdateTexture(s_texture, &rect, pixels, w * 4) == 0) {
            if (s_frameCount != 0 && slot->frameNumber > s_frameCount + 1)
                s_stats.framesSkipped += slot->frameNumber - s_frameCount - 1;
            s_frameCount = slot->frameNumber;
            // A timestamp of zero is stored as 1, so HasUnpresentedFrame still reports the upload.
            s_uploadedTimestampNs = slot->timestampNs ? slot->timestampNs : 1;
            s_uploadedConvertedUs = MicrosecondsBetween(slot->timestampNs, slot->convertedNs);
            s_uploadedPickedUs = MicrosecondsBetween(slot->timestampNs, pickedNs);
            s_uploadedUploadedUs = MicrosecondsBetween(slot->timestampNs, MonotonicNs());
        }
    }
    // The slot is released even when there is no texture or the upload failed; the function then
    // still returns true.
    ring.EndRead();
    // A newer frame arrived while this one was uploaded.
    if (ring.Count() > 0)
        ++s_stats.staleUploads;
    return true;
}

bool ZocVideoPanel::HasUnpresentedFrame() {
    return s_uploadedTimestampNs != 0;
}

void ZocVideoPanel::OnPresented() {
    if (s_uploadedTimestampNs == 0)
        return;
    // A frame counts as shown only when an upload happened since the last present.
    ++s_stats.framesShown;
    const uint64_t now = MonotonicNs();
    if (s_uploadedTimestampNs > 1 && now > s_uploadedTimestampNs) {
        // The samples form a ring of kLatencySamples entries: sample number 8193 goes to index 1,
        // overwriting the oldest.
        const uint64_t index = s_stats.latencyCount % Stats::kLatencySamples;
        s_stats.convertedUs[index] = s_uploadedConvertedUs;
        s_stats.pickedUs[index] = s_uploadedPickedUs;
        s_stats.uploadedUs[index] = s_uploadedUploadedUs;
        s_stats.latencyUs[index] = MicrosecondsBetween(s_uploadedTimestampNs, now);
        ++s_stats.latencyCount;
    }
    s_uploadedTimestampNs = 0;
}

const ZocVideoPanel::Stats& ZocVideoPanel::GetStats() {
    return s_stats;
}

void ZocVideoPanel::ResetStats() {
    // The sample arrays are not cleared; resetting latencyCount makes new samples overwrite them
    // from index 0.
    s_stats.framesShown = s_stats.framesSkipped = s_stats.staleUploads = s_stats.latencyCount = 0;
}

ImVec2 ZocVideoPanel::GetImageSizeAndPositionForCentering(ImVec2 panel, float ratio, ImVec2& position) {
    if (panel.y <= 0 || ratio <= 0) {
        position = ImVec2(0, 0);
        return panel;
    }
    // For example, a 1600x900 panel with ratio 4/3 has 1.78 > 1.33, so the picture is 1200x900 at
    // (200, 0).
    if (panel.x / panel.y > ratio) { // pillarbox
        const float width = ratio * panel.y;
        position = ImVec2((panel.x - width) / 2, 0);
        return ImVec2(width, panel.y);
    }
    const float height = panel.x / ratio; // letterbox
    position = ImVec2(0, (panel.y - height) / 2);
    return ImVec2(panel.x, height);
}

ZocVideoPanel::RatioFit ZocVideoPanel::FitWindowToVideoRatio(ImVec2 panel, int windowWidth, int windowHeight,
                                                             float ratio, ImVec2 minSize) {
    RatioFit fit;
    fit.panel = panel;
    fit.windowWidth = windowWidth;
    fit.windowHeight = windowHeight;
    if (panel.x <= 0 || panel.y <= 0 || ratio <= 0)
        return fit;
    const float W = panel.x, H = panel.y;
    // `d` is how much wider the panel is than the video: negative means too narrow, positive too
    // wide.
    const float d = W / H - ratio;
    // Ratios within 0.005 count as equal, so the window is not resized back and forth over
    // rounding.
    if (d > -0.005f && d < 0.005f)
        return fit;
    fit.resize = true;
    // For example, a 1000x600 panel at 16/9 gives d = -0.111. When the panel has not shrunk,
    // windowWidth grows by int(1066.7 - 1000) = 66.
    if (W < minSize.x || H < minSize.y) { // the panel shrank: shrink to the ratio
        if (d <= 0) {
            fit.windowHeight -= int(H - W / ratio);
            fit.panel = ImVec2(W, W / ratio);
        } else {
            fit.windowWidth -= int(W - H * ratio);
            fit.panel = ImVec2(H * ratio, H);
        }
    } else { // the panel grew or stayed: grow to the ratio
        if (d <= 0) {
            fit.windowWidth += int(H * ratio - W);
            fit.panel = ImVec2(H * ratio, H);
        } else {
            fit.windowHeight += int(W / ratio - H);
            fit.panel = ImVec2(W, W / ratio);
        }
    }
    return fit;
}

ImVec2 ZocVideoPanel::RoundImageSize(float width, float ratio) {
    int w = int(width);
    // For example, 1066.7 becomes 1066 and then 1064, and the height follows as 1064 / 1.778 =
    // 598.5.
    w -= w % 4;
    return ImVec2(float(w), ratio > 0 ? float(w) / ratio : 0.0f);
}

void ZocVideoPanel::ResizeWindowToFitSize(ImVec2 size) {
    if (!ZocGlobals::window)
        return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(ZocGlobals::window, &ww, &wh);
    const ImVec2 panel = ImGui::GetContentRegionAvail();
    // The window grows or shrinks by the difference between the wanted and the available region.
    // This assumes everything around the panel keeps its size.
    SDL_SetWindowSize(ZocGlobals::window, int(float(ww) + size.x - panel.x),
                      int(float(wh) + size.y - panel.y));
    ZocUi::ResizeFlickerMitigator::OnDoApiResize();
}

void ZocVideoPanel::Layout(int width, int height) {
    auto& mainWindow = ZocSettings::Instance().appearance.mainWindow;
    const float ratio = s_videoRatioW2H;
    const ImVec2 panel = ImGui::GetContentRegionAvail();
    // In fit-to-video mode the picture is drawn at the frame's own size and the window is fitted
    // around it.
    if (!ZocGlobals::windowMaximizedOrFullScreen && mainWindow.fitToVideoSize) {
        s_imgSize = ImVec2(float(width), float(height));
        s_imgPosition = ImVec2(0, 0);
        ResizeWindowToFitSize(s_imgSize);
    } else {
        float imageWidth;
        // When maximised or full screen, the window cannot change, so the picture is letterboxed
        // or pillarboxed inside the panel.
        if (ZocGlobals::windowMaximizedOrFullScreen) {
            imageWidth = GetImageSizeAndPositionForCentering(panel, ratio, s_imgPosition).x;
        } else {
            int ww = 0, wh = 0;
            if (ZocGlobals::window)
                SDL_GetWindowSize(ZocGlobals::window, &ww, &wh);
            RatioFit fit = FitWindowToVideoRatio(panel, ww, wh, ratio, s_imgSize);
            if (fit.resize && ZocGlobals::window) {
                SDL_SetWindowSize(ZocGlobals::window, fit.windowWidth, fit.windowHeight);
                ZocUi::ResizeFlickerMitigator::OnDoApiResize();
                ZocLog::Application().Debug("Resize Window win(%d,%d), view(%.f,%.f)", fit.windowWidth,
                                            fit.windowHeight, fit.panel.x, fit.panel.y);
            }
            imageWidth = fit.panel.x;
            s_imgPosition = ImVec2(0, 0);
        }
        s_imgSize = RoundImageSize(imageWidth, ratio);
    }

    // A real GPU scales for free while drawing; only a small ARM picture is
    // scaled on the capture thread so that the upload stays small.
    int tw = width, th = height;
    // On ARM, a picture up to 1280 wide makes the texture the image's size, and Produce scales
    // into it using targetWidth and targetHeight. Otherwise the texture takes the frame's size.
    if (IsCpuArm64() && s_imgSize.x <= 1280 && s_imgSize.x >= 4 && s_imgSize.y >= 1) {
        tw = int(s_imgSize.x);
        th = int(s_imgSize.y);
    }
    s_rgb32FrameBuffer.targetWidth = tw;
    s_rgb32FrameBuffer.targetHeight = th;
    // The texture is recreated only when its size changes; a failure leaves the size at zero, so
    // nothing is uploaded or drawn.
    if (!s_texture || tw != s_textureWidth || th != s_textureHeight) {
        if (s_texture)
            SDL_DestroyTexture(s_texture);
        s_texture = ZocGlobals::renderer ? SDL_CreateTexture(ZocGlobals::renderer, SDL_PIXELFORMAT_ARGB8888,
                                                             SDL_TEXTUREACCESS_STREAMING, tw, th)
                                         : nullptr;
        if (!s_texture) {
            ZocLog::Video().Warn("Failed to create texture, error: %s", SDL_GetError());
            s_textureWidth = s_textureHeight = 0;
        } else {
            SDL_SetTextureScaleMode(s_texture, SDL_ScaleModeLinear);
            // The picture is opaque: drawn without blending (a software
            // rasteriser reads no destination pixels).
            SDL_SetTextureBlendMode(s_texture, SDL_BLENDMODE_NONE);
            s_textureWidth = tw;
            s_textureHeight = th;
        }
    }
    // The setting stays on only when the final image is exactly the frame's size.
    mainWindow.fitToVideoSize = int(s_imgSize.x) == width && int(s_imgSize.y) == height;
    ZocLog::Video().Debug("Video layout: frame %dx%d, panel %.fx%.f, image %.fx%.f at (%.f,%.f)", width,
                          height, double(panel.x), double(panel.y), double(s_imgSize.x), double(s_imgSize.y),
                          double(s_imgPosition.x), double(s_imgPosition.y));
}

void ZocVideoPanel::DrawFrameCount(ImVec2 imagePos, ImVec2 imageSize) {
    if (s_frameCount == 0 || !ZocGlobals::showFrameCount)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%llu ", (unsigned long long)s_frameCount);
    if (ZocGlobals::fontTitle)
        ImGui::PushFont(ZocGlobals::fontTitle);
    const ImVec2 size = ImGui::CalcTextSize(text);
    // Places the counter at the image's bottom-right corner, inset half a text height from the
    // right and 1.25 text heights from the bottom.
    ImGui::SetCursorPos(
        ImVec2(imagePos.x + imageSize.x - size.x - 0.5f * size.y, imagePos.y + imageSize.y - 1.25f * size.y));
    ImGui::TextColored(ImVec4(0.75f, 0.0f, 0.0f, 1.0f), "%s", text);
    if (ZocGlobals::fontTitle)
        ImGui::PopFont();
}

void ZocVideoPanel::Refresh() {
    // The ring's size is that of the latest produced frame; it is zero until one exists, and
    // nothing is drawn before then.
    const int width = s_rgb32FrameBuffer.width, height = s_rgb32FrameBuffer.height;
    if (width == 0 || height == 0)
        return;
    if (width != s_width0 || height != s_height0 || !s_texture) {
        s_width0 = width;
        s_height0 = height;
        ZocGlobals::videoResizePending = true;
    }
    // While the mitigator holds back, the resize stays pending and the old layout keeps being
    // used.
    if (ZocGlobals::videoResizePending && ZocUi::ResizeFlickerMitigator::ShouldResizeVideo()) {
        ZocGlobals::videoResizePending = false;
        Layout(width, height);
    }
    UploadNextFrame();

    const ImVec2 origin = ImGui::GetCursorPos();
    ImVec2 imagePos = origin;
    // Only the centred layout has an offset; in the other layouts the picture starts at the
    // cursor.
    if (ZocGlobals::windowMaximizedOrFullScreen) {
        imagePos = ImVec2(origin.x + s_imgPosition.x, origin.y + s_imgPosition.y);
        ImGui::SetCursorPos(imagePos);
    }
    const bool drawn = s_texture && s_imgSize.x > 0 && s_imgSize.y > 0;
    if (drawn)
        ImGui::Image(ImTextureID(s_texture), s_imgSize, ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                     ImVec4(0, 0, 0, 0));
    // (The image's place on the screen, before the counter adds items.)
    const ImVec2 imageScreenPos = drawn ? ImGui::GetItemRectMin() : ImVec2();
    s_imageScreenMin = imageScreenPos;
    s_imageScreenDrawn = drawn;
    DrawFrameCount(imagePos, s_imgSize);
    if (drawn && ZocScreenTextReader::IsSelectingRegion())
        ZocScreenTextReader::DrawRegionSelection(imageScreenPos, s_imgSize, width, height);
}

bool ZocVideoPanel::GetImageScreenRect(ImVec2& min, ImVec2& max) {
    // Set by the last Refresh; false when it drew no picture.
    if (!s_imageScreenDrawn)
        return false;
    min = s_imageScreenMin;
    max = ImVec2(s_imageScreenMin.x + s_imgSize.x, s_imageScreenMin.y + s_imgSize.y);
    return true;
}
