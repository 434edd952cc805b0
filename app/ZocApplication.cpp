#include "app/ZocApplication.h"

#include "app/ZocActionTable.h"
#include "app/ZocEvent.h"
#include "app/ZocGlobals.h"
#include "app/ZocHooks.h"
#include "app/ZocLog.h"
#include "app/ZocMainThreadTasks.h"
#include "app/ZocRepaintPacer.h"
#include "app/ZocServices.h"
#include "app/ZocSettings.h"
#include "app/ZocUtils.h"
#include "app/ZocVersion.h"
#include "device/transport/ZocAutoConnect.h"
#include "device/transport/ZocToviDevice.h"
#include "device/transport/ZocToviDeviceInfo.h"
#include "device/transport/ZocVirtualCommPortI.h"
#include "input/ZocHidCapture.h"
#include "media/ZocScreenTextReader.h"
#include "media/ZocVideoPanel.h"
#include "platform/linux/ZomEventWait.h"
#include "platform/linux/ZomHid.h"
#include "platform/linux/ZomSoftwareRasteriser.h"
#include "resources/ZocFonts.h"
#include "terminal/ZocTerminalWindow.h"
#include "ui/ImGuiToast.h"
#include "ui/ZocAction.h"
#include "ui/ZocGuiKeyQueue.h"
#include "ui/ZocMainFrame.h"
#include "ui/ZocResizeFlickerMitigator.h"
#include "ui/ZocSdlEvents.h"
#include "ui/ZocToolbar.h"
#include "ui/ZocUi.h"
#include "ui/ZocUiTestMap.h"
#include "ui/ZocUiWindowTitle.h"

#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>
#include <imgui.h>

#include <thread>

namespace {
// The longest wait for an event while a Tovi is connected (capture's held
// back motion and the link's flags are looked at this often).
constexpr uint64_t kConnectedWaitMs = 5;
// The longest wait otherwise (the pacer and the device scan ask for less).
constexpr uint64_t kMaxWaitMs = 1000;
constexpr uint64_t kScanIntervalMs = 1000;

// Loop state (main thread only).
SDL_Event s_event;
ZocRepaintPacer s_pacer;
uint64_t s_nextScanDeviceTicks = 0;
uint64_t s_nextTerminalTicks = 0;
ZocApplication::FrameStats s_frameStats;

// The last presented frame's draw data, flattened. A frame with the same
// draw data shows the same pixels (textures aside: a new video frame is
// always presented), so it need not be rasterised and presented again.
std::vector<uint8_t> s_presentedDrawData, s_builtDrawData;

template <typename T> void Append(std::vector<uint8_t>& out, const T* data, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}
void Flatten(const ImDrawData& data, std::vector<uint8_t>& out) {
    out.clear();
    const float frame[] = {data.DisplayPos.x,        data.DisplayPos.y,       data.DisplaySize.x,
                           data.DisplaySize.y,       data.FramebufferScale.x, data.FramebufferScale.y,
                           float(data.CmdListsCount)};
    Append(out, frame, std::size(frame));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            const uintptr_t fields[] = {uintptr_t(cmd.TextureId),
                                        cmd.VtxOffset,
                                        cmd.IdxOffset,
                                        cmd.ElemCount,
                                        uintptr_t(cmd.UserCallback),
                                        uintptr_t(cmd.UserCallbackData)};
            Append(out, &cmd.ClipRect, 1);
            Append(out, fields, std::size(fields));
        }
        const uintptr_t sizes[] = {uintptr_t(list.CmdBuffer.Size), uintptr_t(list.VtxBuffer.Size),
                                   uintptr_t(list.IdxBuffer.Size)};
        Append(out, sizes, std::size(sizes));
        Append(out, list.VtxBuffer.Data, size_t(list.VtxBuffer.Size));
        Append(out, list.IdxBuffer.Data, size_t(list.IdxBuffer.Size));
    }
}

// Whether the GUI frame just built changes by itself and wants the next one
// soon: toasts fade in and out, popups and dialogs open and may show
// progress, a text field's caret blinks, a held button drags.
bool IsAnimating() {
    const ImGuiIO& io = ImGui::GetIO();
    return !ImGui::notifications.empty() || ZocGlobals::menuShown || ZocGlobals::showGuiDemo ||
           ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
           io.WantTextInput || ImGui::IsAnyMouseDown() || ImGui::IsAnyItemActive();
}

// Key and text events on their way to the GUI, one key change a frame.
ZocGuiKeyQueue s_guiKeys;
void ToGui(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    ZocGuiKeyQueue::SetModifiers(event);
}
} // namespace

void ZocApplication::ParseCommandLineArguments(int, char**) {}

bool ZocApplication::InitializeFrameworks() {
    // First: it changes the environment, before any thread of ours starts
    // and before SDL loads the GL driver.
    ZomSoftwareRasteriser::Prepare();
    // Rasterising the fonts is the slowest step of start-up: it runs on a
    // worker while SDL starts. The worker must finish before the GUI context
    // exists (the GUI's allocator counts allocations in the current context),
    // so nothing of the GUI is shared while it runs.
    const float fontSize = ZocSettings::Instance().fontSize;
    sFontAtlas = new ImFontAtlas();
    std::thread builder;
    if (ImGui::GetCurrentContext())
        CreateFontAtlas(*sFontAtlas, fontSize);
    else
        builder = std::thread([fontSize] { CreateFontAtlas(*sFontAtlas, fontSize); });

    bool sdlStarted = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) == 0;
    ZomHid::Prepare();
    if (!sdlStarted)
        SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "Failed to initialize SDL, error: %s", SDL_GetError());
    // Without a sound device the console is still useful: sound stays off.
    else if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "Failed to initialize SDL audio, error: %s",
                    SDL_GetError());
    if (builder.joinable())
        builder.join();
    if (!sdlStarted) {
        delete sFontAtlas;
        sFontAtlas = nullptr;
        return false;
    }
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");

    IMGUI_CHECKVERSION();
    ZocGlobals::guiContext = ImGui::CreateContext(sFontAtlas);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    return true;
}

void ZocApplication::CreateFontAtlas(ImFontAtlas& atlas, float fontSize) {
    // The data is static inside the program: the atlas must not free it.
    auto add = [&](ZocFonts::Data data, float size, ImFontConfig config) {
        config.FontDataOwnedByAtlas = false;
        return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.bytes), int(data.size), size,
                                          &config);
    };
    ImFontConfig text;
    text.OversampleH = 5;
    text.OversampleV = 3;
    ZocGlobals::fontDefault = add(ZocFonts::CousineRegular(), fontSize, text);

    static const ImWchar iconRanges[] = {0xE005, 0xF8FF, 0};
    ImFontConfig icons;
    icons.MergeMode = true;
    icons.PixelSnapH = true;
    icons.GlyphRanges = iconRanges;
    add(ZocFonts::FontAwesomeSolid(), fontSize * 0.8f, icons);

    ZocGlobals::fontText = add(ZocFonts::KarlaRegular(), fontSize, text);
    ZocGlobals::fontTitle = add(ZocFonts::RobotoMedium(), fontSize * 1.2f, text);

    // Rasterise now (the renderer backend asks for these pixels at its first frame).
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
}

bool ZocApplication::InitializeApplication() {
    if (char* base = SDL_GetBasePath()) {
        ZocGlobals::basePath = base;
        SDL_free(base);
    }
    bool prefOk = false;
    if (char* pref = SDL_GetPrefPath("ZorvaneTovi", "ZorvaneTovi")) {
        ZocGlobals::prefPath = pref;
        SDL_free(pref);
        prefOk = true;
    }
    const std::string prefError = prefOk ? "" : SDL_GetError();

    // Without a preferences folder the log goes to the console.
    if (!ZocLog::Initialize(ZocGlobals::prefPath.c_str(), prefOk ? "ZorvaneTovi" : "", ".log")) {
        SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "Failed to initialize the log");
        return false;
    }
    if (ZocGlobals::basePath.empty())
        ZocLog::Application().Warn("Failed to get the program folder, error: %s", SDL_GetError());

    // The GUI layout is kept inside the settings file.
    ImGui::GetIO().IniFilename = nullptr;

    ZocSettings& settings = ZocSettings::Instance();
    if (prefOk) {
        ZocSettings::Initialize(ZocUtils::String::CombinePath(ZocGlobals::prefPath, "ZorvaneTovi.cfg"));
    } else {
        // Never fall back to the working folder: defaults, nothing saved.
        ZocLog::Application().Error("Failed to get the preferences folder, error: %s", prefError.c_str());
        ImGuiToast toast(ImGuiToastType_Warning, 10000,
                         "The preferences folder cannot be used (%s).\nSettings will not be saved.",
                         prefError.c_str());
        ImGui::InsertNotification(toast);
    }
    ZocSettings::Appearance::SetColorThemeByIndex(settings.appearance.colorTheme);
    ImGui::GetIO().FontGlobalScale = float(settings.appearance.fontScale10) * 0.1f;
    if (settings.logging.logToConsole)
        ZocLog::OpenConsoleLog();

    ZocLog::Application().Info("Zorvane Tovi version: %s, %s %s", ZocVersion::AppVersion.GetText(), __DATE__,
                               __TIME__);
    ZocServices::Start();
    ZocActionTable::Initialize();
    ZocMainFrame::Initialize();
    return true;
}

bool ZocApplication::CreateMainWindow() {
    ZocSettings& settings = ZocSettings::Instance();
    auto& geometry = settings.appearance.mainWindow;
    // OpenGL first; where there is none (some remote or virtual displays)
    // SDL's other renderers still give a usable window. Of SDL's renderers,
    // "opengles2" streams the 1080p picture fastest (measured: twice the
    // frames of "opengl" under Mesa's software rasteriser, and a GPU path
    // just the same); SDL falls back to the others when it is missing, and
    // SDL_RENDER_DRIVER in the environment still decides.
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "opengles2", SDL_HINT_DEFAULT);
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    for (uint32_t api : {uint32_t(SDL_WINDOW_OPENGL), 0u}) {
        window =
            SDL_CreateWindow("Zorvane Tovi", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, geometry.width,
                             geometry.height, api | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        if (renderer)
            break;
        if (api != 0)
            ZocLog::Application().Warn("No OpenGL window, error: %s; trying without", SDL_GetError());
        if (window && !renderer) {
            SDL_DestroyWindow(window);
            window = nullptr;
        }
    }
    if (!renderer) {
        ZocLog::Application().Error("Failed to create main window, error: %s", SDL_GetError());
        return false;
    }
    ZocGlobals::window = window;
    ZocGlobals::renderer = renderer;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0)
        ZocLog::Application().Info("Renderer: %s", info.name);
    sMainWindowCreated = true;

    SDL_SetWindowMinimumSize(window, 400, 300);
    SDL_Rect rect{geometry.x, geometry.y, geometry.width, geometry.height};
    ZocUi::SetWindowPositionAndSizeSafe(window, rect);
    geometry.x = rect.x;
    geometry.y = rect.y;
    geometry.width = rect.w;
    geometry.height = rect.h;

    SDL_ShowWindow(window);
    ZomEventWait::Initialize(window);
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    ZocGlobals::UpdateDisplayInfo();
    return true;
}

int ZocApplication::Run() {
    int result = 0;
    ZocHooks::Install();
    if (!InitializeFrameworks()) {
        SDL_LogCritical(SDL_LOG_CATEGORY_APPLICATION, "Failed to initialize the frameworks.");
        result = -1;
    } else if (!InitializeApplication()) {
        ZocLog::Application().Error("Failed to initialize the application.");
        ZocServices::Stop();
        result = -1;
    } else {
        ZocLog::Application().Info("Creating application window...");
        if (!CreateMainWindow()) {
            ZocServices::Stop();
            result = -1;
        } else {
            ZocLog::Application().Info("Starting...");
            while (!ZocGlobals::quitRequested)
                RunLoopIteration();
            ZocServices::Stop();
            ZocLog::Application().Info("Exiting...");
        }
    }
    ShutdownUserInterface();
    return result;
}

bool ZocApplication::IsWithheldFromGui(const SDL_Event& event, const GuiRoutingState& state) {
    if (!state.toviConnected || !state.captureEnabled || !state.fastKeyboardCapture || state.menuShown ||
        state.showGuiDemo || state.anyPopupOpen)
        return false;
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        return false;
    switch (event.key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_TAB:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_RETURN2:
        return true;
    default:
        return false;
    }
}

void ZocApplication::HandleEvent(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT || !ZocGlobals::window ||
        event.window.windowID != SDL_GetWindowID(ZocGlobals::window))
        return;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_MOVED:
        ZocGlobals::UpdateDisplayInfo();
        break;
    case SDL_WINDOWEVENT_RESIZED:
        ZocLog::Application().Debug("OnResized: %d,%d", event.window.data1, event.window.data2);
        if (ZocUi::ResizeFlickerMitigator::OnWindowResized()) {
            ZocGlobals::videoResizePending = true;
            ZocGlobals::UpdateDisplayInfo();
            ZocSettings::Instance().appearance.mainWindow.fitToVideoSize = false;
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // A key-up that goes to another window must not leave a key held.
        ZocHidCapture::OnFocusLost();
        break;
    default:
        break;
    }
}

void ZocApplication::UpdateStatus() {
    uint32_t flags = SDL_GetWindowFlags(ZocGlobals::window);
    ZocGlobals::windowVisible = (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    ZocGlobals::windowMaximizedOrFullScreen = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0;
    ZocGlobals::toviConnected = ZocToviDevice::IsConnected();
    ZocGlobals::vcommPortOpened = ZocGlobals::vcommPort && ZocGlobals::vcommPort->IsOpened();
    ZocUi::ResizeFlickerMitigator::OnRefresh();
}

void ZocApplication::RunLoopIteration() {
    const ZocSettings& settings = ZocSettings::Instance();
    const uint32_t mainWindowId = SDL_GetWindowID(ZocGlobals::window);
    // Anything the loop is told can change what is shown; the window's own
    // events (exposed, resized, shown) also need its pixels presented again.
    bool changed = false, windowEvent = false;

    while (SDL_PollEvent(&s_event)) {
        changed = true;
        windowEvent = windowEvent || s_event.type == SDL_WINDOWEVENT ||
                      s_event.type == SDL_RENDER_TARGETS_RESET || s_event.type == SDL_RENDER_DEVICE_RESET;
        uint32_t windowId = ZocSdlEvents::WindowId(s_event);
        // Routed by window id: quit and user events carry none and stay here,
        // so a quit request quits whether or not the terminal window exists.
        if (windowId != 0 && windowId != mainWindowId) {
            ZocTerminalWindow::ProcessSDLEvents(s_event);
            continue;
        }

        if (s_event.type == SDL_QUIT ||
            (s_event.type == SDL_WINDOWEVENT && s_event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            ZocGlobals::quitRequested = true;
            break;
        }

        GuiRoutingState routing;
        routing.toviConnected = ZocGlobals::toviConnected;
        routing.captureEnabled = settings.hidCapture.enabled;
        routing.fastKeyboardCapture = settings.hidCapture.fastKeyboardCapture;
        routing.menuShown = ZocGlobals::menuShown;
        routing.showGuiDemo = ZocGlobals::showGuiDemo;
        routing.anyPopupOpen =
            ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        if (IsWithheldFromGui(s_event, routing))
            ZocLog::Keyboard().Debug("Ignore keyboard cursor event");
        else
            s_guiKeys.Push(s_event, ToGui);

        HandleEvent(s_event);
        // The GUI sees only where the pointer is at the frame's start; a
        // region drag starts where the button went down.
        if (s_event.type == SDL_MOUSEBUTTONDOWN && s_event.button.button == SDL_BUTTON_LEFT &&
            ZocGlobals::screenTextRegionActive)
            ZocScreenTextReader::OnLeftButtonDown(float(s_event.button.x), float(s_event.button.y));

        // A disconnect on another thread asks for capture to stop here.
        if (s_event.type == ZocEvent::Type::StopCapture && s_event.type != 0) {
            if (ZocGlobals::hidCaptureActive)
                ZocHidCapture::StopCapture();
            continue;
        }
        // Input: to the capture while it is active; otherwise only when no
        // menu, popup or demo window has the operator's attention.
        if (ZocGlobals::hidCaptureActive) {
            ZocHidCapture::HandleEvent(s_event);
            continue;
        }
        // The toolbar takes the mouse events that fall on it (and follows
        // its drag handle).
        ZocToolbar* toolbar = ZocToolbar::Get();
        if (toolbar && toolbar->HandleEvent(s_event))
            continue;
        if (ZocGlobals::menuShown || !settings.hidCapture.enabled || !ZocGlobals::toviConnected ||
            ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
            ZocGlobals::showGuiDemo)
            continue;
        ZocHidCapture::HandleEvent(s_event);
    }
    // Motion held back by the coalescing goes out once its period passed.
    ZocHidCapture::Tick();
    // Work other threads handed over (the control socket's commands).
    ZocMainThreadTasks::RunPending();

    const uint64_t now = SDL_GetTicks64();
    // Status flags first: a change of them is a change to show.
    const bool wasVisible = ZocGlobals::windowVisible, wasMaximized = ZocGlobals::windowMaximizedOrFullScreen,
               wasConnected = ZocGlobals::toviConnected, wasVcommOpened = ZocGlobals::vcommPortOpened;
    UpdateStatus();
    // Key events waiting for the GUI get their frames at once.
    changed = changed || s_guiKeys.HasHeld() || ZomEventWait::TakeWake() ||
              wasVisible != ZocGlobals::windowVisible ||
              wasMaximized != ZocGlobals::windowMaximizedOrFullScreen ||
              wasConnected != ZocGlobals::toviConnected || wasVcommOpened != ZocGlobals::vcommPortOpened;

    // A new frame from the capture thread repaints at once; anything else
    // as the pacer decides, at most at the refresh rate.
    ZocRepaintPacer::State state;
    state.changed = changed;
    state.videoFrame = ZocGlobals::toviConnected && ZocMainFrame::IsVideoFrameAvailable();
    state.toviConnected = ZocGlobals::toviConnected;
    state.refreshRate = settings.device.video.refreshRate;
    const uint64_t period = ZocRepaintPacer::Period(state.toviConnected, state.refreshRate);
    bool built = false;
    if (s_pacer.Due(now, state)) {
        built = true;
        // A hidden or minimised window draws nothing.
        bool animating = false;
        if (ZocGlobals::windowVisible)
            animating =
                BuildFrame(windowEvent || state.videoFrame || wasVisible != ZocGlobals::windowVisible);
        s_pacer.Built(now, animating);
    }
    // Drawn even while the main window is minimised: a separate window, at
    // the refresh rate while it is shown (and looked at with the main
    // window's frames while it is not: a test's request to show it).
    if (now >= s_nextTerminalTicks && (built || ZocTerminalWindow::IsShown())) {
        s_nextTerminalTicks = now + period;
        ZocTerminalWindow::Draw();
    }
    // Also while connected: names edited in the settings show at once.
    if (ZocGlobals::titleDirty.exchange(false))
        ZocUi::UpdateWindowTitle();
    if (!ZocToviDevice::IsAnyConnected() && now > s_nextScanDeviceTicks) {
        // The device scan runs here, at most once a second, while
        // nothing of a Tovi is open. An automatic connect takes the
        // place of the scan in its iteration: a scan started now would
        // probe the port the session is opening.
        s_nextScanDeviceTicks = now + kScanIntervalMs;
        if (ZocAutoConnect::Check(ZocToviDeviceInfo::GetToviInfoList(), settings.general.autoConnect,
                                  ZocToviDevice::IsAnyConnected()))
            ZocToviDevice::Connect();
        else
            ZocToviDeviceInfo::ScanDevice();
    }

    // Wait for the next event, at most until the pacer, the terminal window
    // or the device scan want the loop back.
    uint64_t waitMs =
        std::min(s_pacer.WaitMs(now), ZocGlobals::toviConnected ? kConnectedWaitMs : kMaxWaitMs);
    if (ZocTerminalWindow::IsShown())
        waitMs = std::min(waitMs, s_nextTerminalTicks > now ? s_nextTerminalTicks - now : 0);
    if (!ZocToviDevice::IsAnyConnected())
        waitMs = std::min(waitMs, s_nextScanDeviceTicks >= now ? s_nextScanDeviceTicks - now + 1 : 0);
    ZomEventWait::Wait(int(waitMs));
}

bool ZocApplication::FrameStats::Add(uint64_t spanMs, int refreshRate, uint64_t& min, uint64_t& max,
                                     uint64_t& average) {
    minMs = std::min(minMs, spanMs);
    maxMs = std::max(maxMs, spanMs);
    totalMs += spanMs;
    ++count;
    if (count <= maxCount)
        return false;
    min = minMs;
    max = maxMs;
    average = totalMs / count;
    minMs = 1000;
    maxMs = 0;
    totalMs = 0;
    count = 0;
    maxCount = refreshRate > 0 ? uint32_t(refreshRate) * 10 : 100;
    return true;
}

void ZocApplication::RefreshWindows() {
    BuildFrame(true);
}

bool ZocApplication::BuildFrame(bool mustPresent) {
    const uint64_t start = SDL_GetTicks64();

    s_guiKeys.BeginFrame(ToGui);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();

    ZocAction::DoActions();
    ZocScreenTextReader::DeliverOnMainThread();
    ZocMainFrame::Refresh();
    ZocUi::ModalDialog::Refresh();
    if (ZocGlobals::showGuiDemo) {
        bool open = true;
        ImGui::ShowDemoWindow(&open);
        if (!open)
            ZocGlobals::showGuiDemo = false;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5.0f);
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::RenderNotifications();
    ImGui::PopStyleVar();

    ImGui::Render();
    ZocUiTestMap::EndFrame();
    const bool animating = IsAnimating();
    Flatten(*ImGui::GetDrawData(), s_builtDrawData);
    if (!mustPresent && !ZocVideoPanel::HasUnpresentedFrame() && s_builtDrawData == s_presentedDrawData)
        return animating; // the same pixels as on screen
    s_presentedDrawData.swap(s_builtDrawData);
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    SDL_SetRenderDrawColor(ZocGlobals::renderer, uint8_t(background.x * 255), uint8_t(background.y * 255),
                           uint8_t(background.z * 255), uint8_t(background.w * 255));
    SDL_RenderClear(ZocGlobals::renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(ZocGlobals::renderer);
    ZocVideoPanel::OnPresented();
    static bool s_firstFramePresented = false;
    if (!s_firstFramePresented) {
        s_firstFramePresented = true;
        ZocLog::Application().Info("First frame presented");
    }

    if (ZocLog::Video().IsEnabled(ZotLogger::Level::Debug)) {
        uint64_t min, max, average;
        if (s_frameStats.Add(SDL_GetTicks64() - start, ZocSettings::Instance().device.video.refreshRate, min,
                             max, average))
            ZocLog::Video().Debug("Frame timespan (ms): min %llu, max %llu, average %llu",
                                  (unsigned long long)min, (unsigned long long)max,
                                  (unsigned long long)average);
    }
    return animating;
}

void ZocApplication::ShutdownUserInterface() {
    if (sMainWindowCreated) {
        ZocSettings::Finalize();
        ZocMainFrame::Destroy(); // its texture goes before the renderer
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ZocUi::ModalDialog::Clear();
    if (ZocGlobals::guiContext) {
        ImGui::DestroyContext(ZocGlobals::guiContext);
        ZocGlobals::guiContext = nullptr;
    }
    delete sFontAtlas; // shared with the context, so not freed with it
    sFontAtlas = nullptr;
    if (ZocGlobals::renderer) {
        SDL_DestroyRenderer(ZocGlobals::renderer);
        ZocGlobals::renderer = nullptr;
    }
    ZomEventWait::Finalize();
    if (ZocGlobals::window) {
        SDL_DestroyWindow(ZocGlobals::window);
        ZocGlobals::window = nullptr;
    }
    sMainWindowCreated = false;
    ZocTerminalWindow::Destroy();
    ZocServices::Destroy();
    SDL_Quit();
}
