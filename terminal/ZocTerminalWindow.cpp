/*
 * Owns the terminal's second SDL window: a font atlas, a GUI context, an SDL renderer and the two
 * GUI backends, all in file-scope pointers guarded by one mutex. CreateUnlocked builds them in
 * that order on the first show, and DestroyUnlocked tears them down in reverse. Every use of the
 * GUI switches to the terminal context through ContextScope and restores the caller's context
 * afterwards. Incoming console data arrives on another thread through OnVTermData. It is gated by
 * the atomic shown flag before the lock is taken. The emulator itself is a function-local static
 * that outlives any destroy and recreate.
 */
#include "terminal/ZocTerminalWindow.h"

#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"
#include "resources/ZocFonts.h"
#include "terminal/ZocTerminalWindowImpl.h"
#include "ui/ZocSdlEvents.h"
#include "ui/ZocUi.h"

#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>
#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex mLock;
SDL_Window* mpTerminalWindow = nullptr;
ImGuiContext* mpTerminalContext = nullptr;
SDL_Renderer* mpTerminalRenderer = nullptr;
ImFontAtlas* mpFontAtlas = nullptr;
bool mBackendsReady = false;
// Read by the message input thread before it takes the lock.
std::atomic<bool> mShown{false};

// Created on first call and kept for the whole process, so the screen survives hiding, Destroy and
// a later re-creation.
ZocTerminalWindowImpl& Terminal() {
    static ZocTerminalWindowImpl terminal;
    return terminal;
}

// Makes a GUI context current for a scope and restores the previous one.
class ContextScope {
public:
    // Restores in the destructor, so every early return below leaves the caller's context current.
    explicit ContextScope(ImGuiContext* context) : mPrevious(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(mPrevious); }

private:
    ImGuiContext* mPrevious;
};

void OnVTermData(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    // Data that arrives while the window is hidden is dropped.
    if (!mShown.load())
        return;
    // The window is checked again under the lock, because Destroy may have run between the flag
    // read and the lock.
    std::lock_guard<std::mutex> lock(mLock);
    if (mpTerminalWindow)
        Terminal().HandleMessage(head, body);
}

// Copes with a partly built state: each pointer is checked, which lets CreateUnlocked's failure
// paths call it. Backends are shut down with the terminal context current and before the context
// is destroyed. The atlas is deleted after the context that uses it, and the renderer before its
// window.
void DestroyUnlocked() {
    if (mpTerminalContext) {
        ContextScope scope(mpTerminalContext);
        if (mBackendsReady) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
    }
    mBackendsReady = false;
    if (mpTerminalContext)
        ImGui::DestroyContext(mpTerminalContext);
    mpTerminalContext = nullptr;
    delete mpFontAtlas; // not owned by the context it was given to
    mpFontAtlas = nullptr;
    if (mpTerminalRenderer)
        SDL_DestroyRenderer(mpTerminalRenderer);
    mpTerminalRenderer = nullptr;
    if (mpTerminalWindow)
        SDL_DestroyWindow(mpTerminalWindow);
    mpTerminalWindow = nullptr;
    mShown = false;
}

// On failure it logs, frees whatever was built and returns false with every pointer null.
bool CreateUnlocked() {
    const ZocSettings& settings = ZocSettings::Instance();
    mpFontAtlas = new ImFontAtlas();
    const ZocFonts::Data font = ZocFonts::CousineRegular();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false; // static data inside the program
    mpFontAtlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(font.bytes), int(font.size),
                                      settings.fontSize, &config);
    mpTerminalContext = ImGui::CreateContext(mpFontAtlas);
    {
        ContextScope scope(mpTerminalContext);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        // The setting is in tenths: 12 gives a scale of 1.2.
        io.FontGlobalScale = float(settings.appearance.fontScale10) * 0.1f;
    }

    mpTerminalWindow = SDL_CreateWindow("Tovi Terminal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800,
                                        600, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (mpTerminalWindow) {
        // Tries the default renderer first, then falls back to a software renderer.
        mpTerminalRenderer = SDL_CreateRenderer(mpTerminalWindow, -1, 0);
        if (!mpTerminalRenderer)
            mpTerminalRenderer = SDL_CreateRenderer(mpTerminalWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!mpTerminalWindow || !mpTerminalRenderer) {
        ZocLog::Application().Error("Failed to create terminal window, error: %s", SDL_GetError());
        DestroyUnlocked();
        return false;
    }
    SDL_SetWindowTitle(mpTerminalWindow, "Tovi Terminal");
    const auto& bounds = settings.appearance.terminalWindow;
    SDL_Rect rect{bounds.x, bounds.y, bounds.width, bounds.height};
    ZocUi::SetWindowPositionAndSizeSafe(mpTerminalWindow, rect);

    // The backends keep their state in the current context, so it must be the terminal's while
    // they initialise.
    ContextScope scope(mpTerminalContext);
    if (!ImGui_ImplSDL2_InitForSDLRenderer(mpTerminalWindow)) {
        ZocLog::Application().Error("Failed to initialise the terminal window's GUI platform backend");
        DestroyUnlocked();
        return false;
    }
    if (!ImGui_ImplSDLRenderer_Init(mpTerminalRenderer)) {
        ZocLog::Application().Error("Failed to initialise the terminal window's GUI renderer backend");
        // The platform backend is shut down here because mBackendsReady is still false, and
        // DestroyUnlocked would otherwise skip it.
        ImGui_ImplSDL2_Shutdown();
        DestroyUnlocked();
        return false;
    }
    // Draw and ProcessSDLEvents do nothing until this is set.
    mBackendsReady = true;
    return true;
}

// Tests drive the window through a folder named by ZT_TEST_TERMINAL: a file
// "request" holding "toggle" or "dump" is carried out and removed; "dump"
// writes the screen to "screen.txt" (through a temporary file).
void RunTestRequest() {
    // The environment is read once, on the first call.
    static const char* folder = std::getenv("ZT_TEST_TERMINAL");
    if (!folder || !*folder)
        return;
    const std::string dir = folder, request = dir + "/request";
    struct stat st;
    if (stat(request.c_str(), &st) != 0)
        return;
    std::string what;
    // Only the first whitespace-delimited word counts; any other word is removed without effect.
    std::ifstream(request) >> what;
    if (what == "toggle") {
        // Called without holding mLock, since the mutex is not recursive and both calls take it.
        ZocTerminalWindow::OnToggleVisibility();
    } else if (what == "dump") {
        const std::string temporary = dir + "/screen.tmp";
        std::ofstream(temporary) << ZocTerminalWindow::ScreenText();
        // The rename makes the finished file appear at once, so a reader never sees a partial
        // screen.
        std::rename(temporary.c_str(), (dir + "/screen.txt").c_str());
    }
    // Removing the request makes each one run only once.
    std::remove(request.c_str());
}

} // namespace

ZocTerminalWindowImpl& ZocTerminalWindow::Impl() {
    return Terminal();
}

void ZocTerminalWindow::OnToggleVisibility() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mpTerminalWindow && mShown) {
        SDL_HideWindow(mpTerminalWindow);
        mShown = false;
        return;
    }
    // If creation fails, the window stays absent and hidden, and the handler is not installed.
    if (!mpTerminalWindow && !CreateUnlocked())
        return;
    SDL_ShowWindow(mpTerminalWindow);
    SDL_RaiseWindow(mpTerminalWindow);
    mShown = true;
    // Installing replaces any earlier handler; it stays while the window is hidden.
    ZocToviMsg::AddMessageHandler(ZoMsg::Type::VTermData, OnVTermData);
}

bool ZocTerminalWindow::IsShown() {
    return mShown.load();
}

// Runs the test request before locking, since that request takes the lock itself.
void ZocTerminalWindow::Draw() {
    RunTestRequest();
    std::lock_guard<std::mutex> lock(mLock);
    if (!mpTerminalWindow || !mShown || !mBackendsReady)
        return;
    ContextScope scope(mpTerminalContext);
    // Frame order: both backends, then the GUI frame, the contents, Render, and only then clearing
    // and drawing on the renderer.
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    Terminal().Draw("UART Terminal", mpTerminalWindow);
    ImGui::Render();
    SDL_SetRenderDrawColor(mpTerminalRenderer, 114, 140, 153, 255);
    SDL_RenderClear(mpTerminalRenderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(mpTerminalRenderer);
}

void ZocTerminalWindow::ProcessSDLEvents(const SDL_Event& event) {
    bool closeRequested = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mpTerminalWindow || !mShown || !mBackendsReady)
            return;
        // Events of other windows are ignored.
        if (ZocSdlEvents::WindowId(event) != SDL_GetWindowID(mpTerminalWindow))
            return;
        ContextScope scope(mpTerminalContext);
        // Key and text events are consumed by the emulator and never reach the platform backend.
        if (!Terminal().ProcessSdlEvent(event))
            ImGui_ImplSDL2_ProcessEvent(&event);
        closeRequested = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE;
    }
    if (closeRequested)
        OnToggleVisibility();
}

void ZocTerminalWindow::OnFontScaleChanged(float scale) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mpTerminalContext)
        return;
    ContextScope scope(mpTerminalContext);
    // The scale is applied as given, not in tenths; without a context it is dropped, and a later
    // creation reads the setting again.
    ImGui::GetIO().FontGlobalScale = scale;
}

void ZocTerminalWindow::GetBounds(int& x, int& y, int& width, int& height) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mpTerminalWindow)
        return;
    SDL_GetWindowPosition(mpTerminalWindow, &x, &y);
    SDL_GetWindowSize(mpTerminalWindow, &width, &height);
}

void ZocTerminalWindow::Destroy() {
    std::lock_guard<std::mutex> lock(mLock);
    DestroyUnlocked();
}

uint32_t ZocTerminalWindow::GetWindowId() {
    std::lock_guard<std::mutex> lock(mLock);
    return mpTerminalWindow ? SDL_GetWindowID(mpTerminalWindow) : 0;
}

std::string ZocTerminalWindow::ScreenText() {
    std::lock_guard<std::mutex> lock(mLock);
    // Locked because the input thread writes the screen through HandleMessage.
    return Terminal().ScreenText();
}
