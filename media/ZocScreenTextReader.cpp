/*
 * Reads the text of one video frame, or of a region of it, and puts it on the clipboard without
 * the GUI waiting for the engine. Request arms a frame consumer on the capture. The capture thread
 * calls OnFrame, which converts that frame to RGBA and starts the Work thread. Work unregisters
 * the consumer, runs the engine and leaves a Result under resultMutex, which DeliverOnMainThread
 * takes once per GUI frame to fill the clipboard and clear busy, or to end a request whose frame
 * never came. Region selection stays on the main thread: BeginRegionSelection, then
 * OnLeftButtonDown and DrawRegionSelection until a finished drag calls Request.
 */
#include "media/ZocScreenTextReader.h"

#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocNotice.h"
#include "media/ZocScreenSnapshot.h"
#include "media/ZocVideoCaptureI.h"
#include "media/screentext/ZotScreenText.h"
#include "platform/linux/ZomCameraSpec.h"
#include "platform/linux/ZomEventWait.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>

namespace {
// Niceness of the reading threads (0 normal, 19 lowest).
constexpr int kReadingNice = 10;
// Lock order as the screenshot's: captureMutex, then the capture's own lock;
// the consumer (under the capture's lock) takes only workerMutex and
// resultMutex, which are never held while calling into the capture.
struct State {
    std::mutex captureMutex;
    ZocVideoCaptureI* capture = nullptr;
    std::atomic<int> consumerId{0};
    std::atomic<bool> busy{false}; // from Request until the result was delivered
    // SDL ticks in milliseconds when Request armed the consumer; DeliverOnMainThread measures
    // kFrameWaitMs from it.
    std::atomic<uint64_t> requestedMs{0};
    // Written by Request and copied by OnFrame into the worker's arguments, both under
    // workerMutex.
    ZotScreenTextPrep::Rect region;
    std::mutex workerMutex;
    std::thread worker;
    // Request joins the previous worker before arming a new one, and Finalize joins it before
    // Unload, so the engine never runs on two threads.
    ZotScreenText engine; // used by the worker only, one at a time
    struct Result {
        bool ok = false;
        std::string text, error;
        double ms = 0;
    };
    std::mutex resultMutex;
    // Set by Work and taken by DeliverOnMainThread; empty between readings.
    std::optional<Result> result;
    // Region selection (main thread only).
    bool selecting = false;
    bool dragging = false;
    ImVec2 dragStart;
    bool pressed = false; // OnLeftButtonDown since the drag was looked at
    // Where that press happened; DrawRegionSelection starts the drag there rather than at the
    // pointer's later position.
    ImVec2 pressPos;
};
State& S() {
    static State state;
    return state;
}

void Notify(const std::string& text) {
    ZocNotice::Toast(ZocNotice::Kind::Info, ZocScreenTextReader::kNotificationMs, text);
}

// Shared by Work, the frame timeout and Finalize: the exchange to 0 lets only the first of them
// unregister, and captureMutex makes it wait until Request has stored the real id.
void Unregister() {
    State& s = S();
    std::lock_guard lock(s.captureMutex);
    if (int id = s.consumerId.exchange(0); id != 0 && s.capture)
        s.capture->UnRegisterConsumer(id);
}

// One thread per request. When OnFrame's conversion failed, `error` is already set, the engine is
// not called and the result carries that error; `ms` times only the reading.
void Work(std::vector<uint8_t> rgba, int width, int height, ZotScreenTextPrep::Rect region,
          std::string error) {
    pthread_setname_np(pthread_self(), "zt-screentext"); // as the engine's other line readers
    // Reading takes every processor for a moment: the picture and input
    // go first (the line readers started from here inherit the priority).
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kReadingNice);
    // Unregistering first stops later frames from reaching OnFrame for this request; this waits on
    // captureMutex while Request is still storing the id.
    Unregister();
    State& s = S();
    State::Result result;
    auto start = std::chrono::steady_clock::now();
    if (error.empty()) {
        // Rows are width x 4 bytes, the layout ConvertToRgba produces.
        auto read = s.engine.Read(rgba.data(), width, height, width * 4, region);
        result.ok = read.ok;
        result.text = std::move(read.text);
        result.error = std::move(read.error);
    } else {
        result.error = std::move(error);
    }
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard lock(s.resultMutex);
        s.result = std::move(result);
    }
    ZomEventWait::Wake(); // delivered at the next frame
}

// Runs on the capture thread under the capture's lock. The conversion happens here because
// ZocVideoCapture releases the frame once its consumers return, so only the RGBA copy goes to the
// worker.
void OnFrame(void*, const ZomCameraFrame& frame, uint64_t, uint64_t) {
    State& s = S();
    // One frame only: a second call before the worker unregistered is dropped.
    int expected = s.consumerId.load();
    if (expected == 0)
        return;
    std::lock_guard lock(s.workerMutex);
    if (s.worker.joinable())
        return; // this request already has its frame
    std::vector<uint8_t> rgba;
    std::string error;
    if (!ZocScreenSnapshot::ConvertToRgba(frame, rgba, error))
        error = "The picture could not be converted for reading: " + error;
    s.worker = std::thread(Work, std::move(rgba), frame.width, frame.height, s.region, std::move(error));
}

// kFirstLineChars counts bytes here. A cut inside a multi-byte character steps back to that
// character's first byte and drops the whole character: with a 2-byte character at bytes 59 and
// 60, cut becomes 59, so 59 bytes are kept and "..." is added. Text without a newline is taken
// whole, because find gives npos.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    // Cut on a character boundary (UTF-8 continuation bytes are 10xxxxxx).
    if (line.size() > size_t(ZocScreenTextReader::kFirstLineChars)) {
        size_t cut = size_t(ZocScreenTextReader::kFirstLineChars);
        while (cut > 0 && (uint8_t(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}

// Counts UTF-8 code points by counting every byte except continuation bytes, so "é" (two bytes)
// counts as 1.
size_t CountCharacters(const std::string& text) {
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}
} // namespace

void ZocScreenTextReader::SetVideoCapture(ZocVideoCaptureI* capture) {
    std::lock_guard lock(S().captureMutex);
    S().capture = capture;
}

bool ZocScreenTextReader::IsBusy() {
    return S().busy;
}

bool ZocScreenTextReader::Request(ZotScreenTextPrep::Rect region) {
    State& s = S();
    if (s.busy) {
        Notify("Still reading the screen's text: wait for it to finish.");
        return false;
    }
    if (!ZocGlobals::toviConnected) {
        Notify("Copy Screen Text needs a connected Tovi.");
        return false;
    }
    {
        std::lock_guard lock(s.workerMutex);
        if (s.worker.joinable())
            s.worker.join(); // a finished one (busy was clear)
        // Stored before the consumer is armed, so OnFrame copies this request's region.
        s.region = region;
    }
    std::lock_guard lock(s.captureMutex);
    if (!s.capture) {
        Notify("Copy Screen Text needs a connected Tovi.");
        return false;
    }
    s.busy = true;
    s.requestedMs = SDL_GetTicks64();
    // The worker unregisters under the same lock, so it sees the id even
    // when the first frame arrives before RegisterConsumer has returned.
    s.consumerId = -1;
    s.consumerId = s.capture->RegisterConsumer(OnFrame, nullptr);
    // After a refusal consumerId is 0 and busy is cleared, so the timeout in DeliverOnMainThread
    // ignores it and a new request can start at once.
    if (s.consumerId == 0) {
        s.busy = false;
        Notify("Copy Screen Text: the video capture refused the request.");
        return false;
    }
    ZocLog::Application().Info(
        "Reading the screen's text%s",
        region.width > 0 ? (" in " + std::to_string(region.width) + "x" + std::to_string(region.height) +
                            " at (" + std::to_string(region.x) + "," + std::to_string(region.y) + ")")
                               .c_str()
                         : "");
    return true;
}

void ZocScreenTextReader::BeginRegionSelection() {
    State& s = S();
    if (s.busy) {
        Notify("Still reading the screen's text: wait for it to finish.");
        return;
    }
    s.selecting = true;
    s.dragging = false;
    ZocGlobals::screenTextRegionActive = true;
    Notify("Drag a rectangle over the text to copy (Escape cancels).");
}

void ZocScreenTextReader::OnLeftButtonDown(float x, float y) {
    State& s = S();
    if (!s.selecting || s.dragging)
        return;
    s.pressed = true;
    s.pressPos = ImVec2(x, y);
}

bool ZocScreenTextReader::IsSelectingRegion() {
    return S().selecting;
}

// Each coordinate is scaled from the on-screen image to frame pixels, rounded, then clamped to
// 0..frame. With the image at x 100, 400 points wide, and a frame 1920 wide, x 300 maps to
// (300-100)x1920/400 = 960. The corners are sorted first, so a drag in any direction gives a
// non-negative size; a zero-size image or frame gives an empty rect.
ZotScreenTextPrep::Rect ZocScreenTextReader::ToFrameRect(ImVec2 a, ImVec2 b, ImVec2 imageMin,
                                                         ImVec2 imageSize, int frameWidth, int frameHeight) {
    if (imageSize.x <= 0 || imageSize.y <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return {};
    auto toFrame = [&](float v, float origin, float size, int frame) {
        return std::clamp(int(std::lround((v - origin) * float(frame) / size)), 0, frame);
    };
    int x0 = toFrame(std::min(a.x, b.x), imageMin.x, imageSize.x, frameWidth);
    int x1 = toFrame(std::max(a.x, b.x), imageMin.x, imageSize.x, frameWidth);
    int y0 = toFrame(std::min(a.y, b.y), imageMin.y, imageSize.y, frameHeight);
    int y1 = toFrame(std::max(a.y, b.y), imageMin.y, imageSize.y, frameHeight);
    return {x0, y0, x1 - x0, y1 - y0};
}

void ZocScreenTextReader::DrawRegionSelection(ImVec2 imageMin, ImVec2 imageSize, int frameWidth,
                                              int frameHeight) {
    State& s = S();
    if (!s.selecting)
        return;
    auto end = [&] {
        s.selecting = s.dragging = false;
        ZocGlobals::screenTextRegionActive = false;
    };
    // The selection ends without a reading on Escape, when HID capture turns on, or when the Tovi
    // goes away.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) || ZocGlobals::hidCaptureActive ||
        !ZocGlobals::toviConnected) {
        end();
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    ImVec2 imageMax(imageMin.x + imageSize.x, imageMin.y + imageSize.y);
    auto inside = [&](ImVec2 p) {
        return p.x >= imageMin.x && p.y >= imageMin.y && p.x < imageMax.x && p.y < imageMax.y;
    };
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // A press recorded by OnLeftButtonDown since the last GUI frame wins over the current pointer.
    // pressed is cleared every frame so that an old press is not reused.
    const ImVec2 press = s.pressed ? s.pressPos : io.MousePos;
    s.pressed = false;
    // A drag starts only on a click inside the image; a click outside leaves the selection
    // waiting.
    if (!s.dragging && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && inside(press)) {
        s.dragging = true;
        s.dragStart = press;
    }
    if (!s.dragging)
        return;
    // The moving corner is clamped to the image, so the rectangle never leaves the panel.
    ImVec2 now(std::clamp(io.MousePos.x, imageMin.x, imageMax.x),
               std::clamp(io.MousePos.y, imageMin.y, imageMax.y));
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    ImVec2 lo(std::min(s.dragStart.x, now.x), std::min(s.dragStart.y, now.y));
    ImVec2 hi(std::max(s.dragStart.x, now.x), std::max(s.dragStart.y, now.y));
    draw->AddRectFilled(lo, hi, IM_COL32(80, 160, 255, 50));
    draw->AddRect(lo, hi, IM_COL32(80, 160, 255, 255), 0.0f, 0, 2.0f);
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left))
        return;
    ZotScreenTextPrep::Rect region =
        ToFrameRect(s.dragStart, now, imageMin, imageSize, frameWidth, frameHeight);
    // The selection ends before Request runs, whatever Request then returns.
    end();
    // Regions under 4 frame pixels in either direction are refused; this also catches the empty
    // rect ToFrameRect returns for a zero-size image.
    if (region.width < 4 || region.height < 4) {
        Notify("The region is too small to hold text.");
        return;
    }
    Request(region);
}

std::string ZocScreenTextReader::ResultText(bool ok, const std::string& text, const std::string& error) {
    if (!ok)
        return "Copy Screen Text failed: " + error;
    if (text.empty())
        return "No text was found on the screen; the clipboard is unchanged.";
    size_t count = CountCharacters(text);
    return "Copied " + std::to_string(count) + (count == 1 ? " character" : " characters") + ": " +
           FirstLine(text);
}

void ZocScreenTextReader::DeliverOnMainThread() {
    State& s = S();
    std::optional<State::Result> result;
    {
        std::lock_guard lock(s.resultMutex);
        // The swap takes the result and leaves State's slot empty, so each result is delivered
        // once.
        result.swap(s.result);
    }
    if (!result) {
        // No frame came (the video stalled): give up rather than stay busy.
        bool waiting = s.busy && s.consumerId != 0;
        if (waiting && SDL_GetTicks64() - s.requestedMs > uint64_t(kFrameWaitMs)) {
            // A worker that has already started keeps busy set, and its result arrives on a later
            // call.
            Unregister();
            std::lock_guard lock(s.workerMutex);
            if (!s.worker.joinable()) {
                s.busy = false;
                ZocLog::Application().Error("Screen text: no video frame arrived");
                Notify("Copy Screen Text: no video frame arrived.");
            }
        }
        return;
    }
    // SDL_SetClipboardText returns 0 on success; a failure turns the reading into an error, so the
    // notification does not report a copy.
    if (result->ok && !result->text.empty() && SDL_SetClipboardText(result->text.c_str()) != 0) {
        result->ok = false;
        result->error = std::string("the clipboard refused the text (") + SDL_GetError() + ")";
    }
    if (result->ok)
        ZocLog::Application().Info("Screen text: %zu characters copied to the clipboard (%.0f ms)",
                                   CountCharacters(result->text), result->ms);
    else
        ZocLog::Application().Error("Screen text: %s", result->error.c_str());
    Notify(ResultText(result->ok, result->text, result->error));
    // busy is cleared only after the notification, so a new Request is refused until this result
    // has been shown.
    s.busy = false;
}

void ZocScreenTextReader::Finalize() {
    // Unregistering first stops new frames from starting a worker while the current one is joined.
    Unregister();
    State& s = S();
    std::thread worker;
    {
        std::lock_guard lock(s.workerMutex);
        worker = std::move(s.worker);
    }
    // Joined before the engine is unloaded, because the worker uses the engine.
    if (worker.joinable())
        worker.join();
    // Now, not with the program's statics: the engine hands its dictionaries
    // back to a cache of the engine library's that may be gone by then.
    s.engine.Unload();
    std::lock_guard lock(s.resultMutex);
    // A result that was not yet delivered is dropped.
    s.result.reset();
    s.busy = false;
}
