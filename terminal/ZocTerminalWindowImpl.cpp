/*
 * Connects the message channel to the emulator. VTermData bodies are written into the terminal as
 * they arrive. On each frame, Draw shows the status line, sends up to 256 bytes of the emulator's
 * output through mSender, draws the screen and resizes the OS window when the drawn size changes.
 * Key events pass through ZocSdlKey into the GUI's input queue, and the status checks read the
 * settings and connection state anew on every call.
 */
#include "terminal/ZocTerminalWindowImpl.h"

#include "app/ZocGlobals.h"
#include "app/ZocSettings.h"
#include "device/protocol/ZocToviMsg.h"

#include <imgui.h>

namespace {

bool ModeUsable() {
    const auto mode = ZocSettings::Instance().toviConfig.features.vTermMode;
    return mode == ZoConfig::VPortMode::UsbCdc || mode == ZoConfig::VPortMode::SideUart;
}

} // namespace

// The default sender pushes the bytes as one VTermData packet and returns the push result.
ZocTerminalWindowImpl::ZocTerminalWindowImpl()
    : mSender([](const uint8_t* bytes, size_t size) {
          return ZocToviMsg::PushPacketWithBuffer(ZoMsg::Type::VTermData, nullptr, size, bytes);
      }) {}

void ZocTerminalWindowImpl::HandleMessage(const ZoMsg::Head& head, const std::vector<uint8_t>& body) {
    // The head's size is what the channel checked; never read past the body.
    const size_t size = std::min<size_t>(head.size, body.size());
    // The size is clamped to the body, so a head claiming more than arrived reads only the bytes
    // present.
    mTerminal.write(body.data(), ptrdiff_t(size));
}

bool ZocTerminalWindowImpl::CanUseConsole() {
    return ZocGlobals::toviConnected && ModeUsable();
}

void ZocTerminalWindowImpl::DrainTerminalOutput() {
    uint8_t bytes[kMaxMessage];
    // The buffer caps one call at kMaxMessage bytes, so a frame sends at most one message.
    const size_t n = mTerminal.read(bytes, sizeof bytes);
    if (n > 0 && mSender)
        mSender(bytes, n);
}

void ZocTerminalWindowImpl::Draw(const char* name, SDL_Window* window) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin(name, nullptr, flags);

    ImGui::TextUnformatted("Status:");
    const bool modeUsable = ModeUsable();
    // Not connected gives the connect hint, plus the mode hint when the mode is also wrong;
    // connected with a wrong mode gives the mode hint alone.
    if (!ZocGlobals::toviConnected) {
        ImGui::SameLine();
        ImGui::TextUnformatted("Please connect to your Tovi.");
        if (!modeUsable) {
            ImGui::SameLine();
            ImGui::TextUnformatted("V-Term mode must be either Device or Side UART");
        }
    } else if (!modeUsable) {
        ImGui::SameLine();
        ImGui::TextUnformatted("V-Term mode must be either Device or Side UART");
    } else {
        ImGui::SameLine();
        ImGui::TextUnformatted("Everything looks like it is configured correctly.");
    }

    DrainTerminalOutput();
    mTerminal.draw();

    int width = 0, height = 0;
    // The cursor's Y after drawing is the height used so far. AutoSize reports only a change, so a
    // user's resize lasts until the drawn size changes.
    if (AutoSize(float(mTerminal.contentWidth()), ImGui::GetCursorPosY(), width, height) && window)
        SDL_SetWindowSize(window, width, height);
    ImGui::End();
}

bool ZocTerminalWindowImpl::AutoSize(float contentWidth, float cursorHeight, int& width, int& height) {
    // Any change, wider too: a target switching to 132 columns widens it.
    if (cursorHeight == mLastHeight && contentWidth == mLastWidth)
        return false;
    mLastWidth = contentWidth;
    mLastHeight = cursorHeight;
    // Padding on both sides, so that the last column and row are not clipped.
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // Example: content 640 wide with padding 8 gives 656; cursor Y 500 gives a height of 508.
    width = int(contentWidth + 2.0f * padding.x);
    height = int(cursorHeight + padding.y);
    return true;
}

// Returning true stops ZocTerminalWindow from passing the event to the GUI backend.
bool ZocTerminalWindowImpl::ProcessSdlEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
        mKeys.OnKeyDown(event.key, ImGui::GetIO());
        return true;
    case SDL_KEYUP:
        mKeys.OnKeyUp(event.key, ImGui::GetIO());
        return true;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        // The key translation types; the text of the same keys would type twice.
        return true;
    default:
        return false;
    }
}

std::string ZocTerminalWindowImpl::ScreenText() const {
    const terminal::ScreenState& s = mTerminal.screen();
    std::string text;
    const uint32_t width = s.width(true);
    for (uint32_t r = 1; r <= s.height(true); ++r) {
        // Rows are stored one after another, so one row is width bytes from its first column.
        std::string line(reinterpret_cast<const char*>(s.bufp(r, 1, true)), width);
        // An all-blank row gives npos, and npos + 1 wraps to 0, so the whole line is erased and
        // the row prints empty.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    text += "cursor " + std::to_string(s.row(true)) + " " + std::to_string(s.col(true)) + "\n";
    return text;
}
