#include "ui/ZocGuiKeyQueue.h"

#include <imgui.h>

namespace {
bool IsKey(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
}
// Mouse buttons wait behind the keys and text too: a click on "Ok" must not
// overtake the last letters typed before it.
bool IsQueued(const SDL_Event& event) {
    return IsKey(event) || event.type == SDL_TEXTINPUT || event.type == SDL_MOUSEBUTTONDOWN ||
           event.type == SDL_MOUSEBUTTONUP;
}
} // namespace

void ZocGuiKeyQueue::Drain(const Deliver& deliver) {
    while (!mHeld.empty()) {
        const SDL_Event& event = mHeld.front();
        // A repeat changes no key state (the GUI times its own repeats).
        const bool repeat = event.type == SDL_KEYDOWN && event.key.repeat;
        if (!repeat) {
            if (mKeyChanged)
                return; // text or a click after a key would be taken before it
            if (IsKey(event))
                mKeyChanged = true;
        }
        const SDL_Event taken = event;
        mHeld.pop_front();
        deliver(taken);
    }
}

void ZocGuiKeyQueue::Push(const SDL_Event& event, const Deliver& deliver) {
    if (!IsQueued(event)) {
        deliver(event);
        return;
    }
    mHeld.push_back(event);
    Drain(deliver);
}

void ZocGuiKeyQueue::BeginFrame(const Deliver& deliver) {
    // What comes now still belongs to the frame about to begin; after it,
    // a fresh frame.
    Drain(deliver);
    mKeyChanged = false;
}

void ZocGuiKeyQueue::SetModifiers(const SDL_Event& event) {
    if (!IsKey(event))
        return;
    ImGuiIO& io = ImGui::GetIO();
    const uint16_t mod = event.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}
