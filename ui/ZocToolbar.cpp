/*
 * Draws the application's toolbar as a GUI window that floats or docks to an edge of the main
 * viewport's work area, and handles the SDL mouse events that drag it, pick its handle and close
 * the side menu. HandleEvent moves the strip while the handle is held and re-decides orientation
 * and dock on each motion; Show then places, lays out and measures it once per frame, and this
 * stored rectangle is what the next events hit-test against. When the dock or the hidden state
 * changes, the space the toolbar takes at the edges is posted as an SDL event carrying the old and
 * new space. A single toolbar exists through Create, Get and Destroy, and the menu is closed by an
 * SDL timer guarded by shared static state.
 */
#include "ui/ZocToolbar.h"

#include "app/ZocEvent.h"
#include "app/ZocGlobals.h"
#include "app/ZocLog.h"
#include "app/ZocSettings.h"
#include "ui/ZocAction.h"
#include "ui/ZocMenu.h"
#include "ui/ZocToolbarConfigurableImageButton.h"
#include "ui/ZocToolbarDragger.h"
#include "ui/ZocToolbarImageButton.h"
#include "ui/ZocToolbarImageLedButton.h"
#include "ui/ZocToolbarMacroButton.h"
#include "ui/ZocToolbarSpacing.h"
#include "ui/ZocToolbarStretcher.h"
#include "ui/ZocUiTestMap.h"

#include <cstring>

namespace {
// The one toolbar, made by Create and released by Destroy; Get returns null before Create or after
// Destroy.
std::unique_ptr<ZocToolbar> s_toolbar;
// A click outside the open menu closes it after this many milliseconds rather than at once.
constexpr Uint32 kMenuCloseDelayMs = 250;

// Dock values 0 to 4 are named in this order for the log; any other value prints "?".
const char* DockName(int dock) {
    static const char* const kNames[] = {"floating", "top", "left", "bottom", "right"};
    return dock >= 0 && dock <= 4 ? kNames[dock] : "?";
}
} // namespace

ZocToolbar::ZocToolbar(float itemSize) : mItemSize(itemSize) {}

ZocToolbar::~ZocToolbar() {
    // Removing a timer that already fired is harmless (SDL finds no such id).
    if (const SDL_TimerID timer = sCloseTimer.exchange(0))
        SDL_RemoveTimer(timer);
    // Cleared so that a later toolbar can start its own close timer.
    sClosePending = false;
}

ZocToolbar* ZocToolbar::Get() {
    return s_toolbar.get();
}

// Does nothing when a toolbar already exists, so the item size of a later call is ignored.
void ZocToolbar::Create(float itemSize) {
    if (!s_toolbar)
        s_toolbar = std::make_unique<ZocToolbar>(itemSize);
}

void ZocToolbar::Destroy() {
    s_toolbar.reset();
}

// ---- the space event ----

SDL_Event ZocToolbar::MakeSpaceEvent(Uint32 type, const Space& before, const Space& after) {
    SDL_Event event;
    // Zeroed so that the bytes of the SDL event beyond the copied record are defined; the copy
    // needs SpaceEvent to be no larger than SDL_Event.
    std::memset(&event, 0, sizeof event);
    SpaceEvent space{};
    space.type = type;
    space.timestamp = SDL_GetTicks();
    space.oldLeading[0] = before.leading.x, space.oldLeading[1] = before.leading.y;
    space.oldTrailing[0] = before.trailing.x, space.oldTrailing[1] = before.trailing.y;
    space.newLeading[0] = after.leading.x, space.newLeading[1] = after.leading.y;
    space.newTrailing[0] = after.trailing.x, space.newTrailing[1] = after.trailing.y;
    std::memcpy(&event, &space, sizeof space);
    return event;
}

void ZocToolbar::ReadSpaceEvent(const SDL_Event& event, Space& before, Space& after) {
    SpaceEvent space;
    // Reverses MakeSpaceEvent's byte copy; only meaningful for events built by it.
    std::memcpy(&space, &event, sizeof space);
    before.leading = ImVec2(space.oldLeading[0], space.oldLeading[1]);
    before.trailing = ImVec2(space.oldTrailing[0], space.oldTrailing[1]);
    after.leading = ImVec2(space.newLeading[0], space.newLeading[1]);
    after.trailing = ImVec2(space.newTrailing[0], space.newTrailing[1]);
}

void ZocToolbar::PostSpaceEvent(const Space& before, const Space& after) const {
    ZocLog::Application().Info("Toolbar %s: leading %.fx%.f, trailing %.fx%.f (was %.fx%.f, %.fx%.f)",
                               mHidden ? "hidden" : DockName(mDockState), double(after.leading.x),
                               double(after.leading.y), double(after.trailing.x), double(after.trailing.y),
                               double(before.leading.x), double(before.leading.y), double(before.trailing.x),
                               double(before.trailing.y));
    const Uint32 type = ZocEvent::Type::ToolbarSpace;
    // A type of 0 means no event type is available: the change is logged but not posted.
    if (type == 0)
        return;
    SDL_Event event = MakeSpaceEvent(type, before, after);
    // Only a negative result counts as a failure; an event dropped by a filter is not warned
    // about.
    if (SDL_PushEvent(&event) < 0)
        ZocLog::Application().Warn("Failed to post the toolbar event, error: %s", SDL_GetError());
}

// ---- the pure rules ----

ZocToolbar::Docking ZocToolbar::DecideDocking(bool horizontal, const Rect& t, const Rect& w) {
    // With a work area of 0,0,1000x800, a horizontal strip at x -10, y 300, width 400 is out to
    // the left and 300+200 stays inside vertically, so it turns vertical; the vertical test uses
    // the width because that becomes its length.
    if (horizontal) {
        // Dragged half out sideways: it turns vertical.
        horizontal = !((t.x < w.x || t.x + t.width / 2 > w.x + w.width) &&
                       (t.y > w.y && t.y + t.width / 2 < w.y + w.height));
    } else {
        // Mirrors the test above: a vertical strip pushed past the top or bottom while its turned
        // length still fits across turns horizontal.
        horizontal = (t.y < w.y || t.y + t.height / 2 > w.y + w.height) &&
                     (t.x > w.x && t.x + t.height / 2 < w.x + w.width);
    }
    // Docking needs the strip within 2 pixels of the edge along its orientation; otherwise it
    // floats.
    int dock = Floating;
    if (horizontal) {
        if (t.y < w.y + 2)
            dock = Top;
        else if (t.y + t.height > w.y + w.height - 2)
            dock = Bottom;
    } else {
        if (t.x < w.x + 2)
            dock = Left;
        else if (t.x + t.width > w.x + w.width - 2)
            dock = Right;
    }
    return {horizontal, dock};
}

ImVec2 ZocToolbar::PlaceFor(int dock, const Rect& t, const Rect& w) {
    switch (dock) {
    case Top:
    case Left:
        return ImVec2(w.x, w.y);
    case Bottom:
        return ImVec2(w.x, w.y + w.height - t.height);
    case Right:
        return ImVec2(w.x + w.width - t.width, w.y);
    default:
        break;
    }
    // A floating strip is pulled back inside on one axis per call: x at -30 in an area starting at
    // 0 becomes 0, and y is clamped only once x is inside.
    ImVec2 place(t.x, t.y);
    const float maxX = w.x + w.width - t.width, maxY = w.y + w.height - t.height;
    if (t.x < w.x || t.x > maxX)
        place.x = std::max(w.x, std::min(t.x, maxX));
    else if (t.y < w.y || t.y > maxY)
        place.y = std::max(w.y, std::min(t.y, maxY));
    return place;
}

ZocToolbar::Space ZocToolbar::SpaceFor(int dock, float width, float height) {
    Space space;
    // Top and Left take space before the content (leading), Bottom and Right after it (trailing);
    // a floating strip takes none.
    switch (dock) {
    case Top:
        space.leading = ImVec2(0, height);
        break;
    case Left:
        space.leading = ImVec2(width, 0);
        break;
    case Bottom:
        space.trailing = ImVec2(0, height);
        break;
    case Right:
        space.trailing = ImVec2(width, 0);
        break;
    default:
        break;
    }
    return space;
}

bool ZocToolbar::IsOnToolbar(int dock, const Rect& t, float x, float y) {
    // A docked strip claims the whole band from its screen edge to its inner side, not only its
    // rectangle; a floating one uses its rectangle, edges included.
    switch (dock) {
    case Top:
        return y <= t.y + t.height;
    case Left:
        return x <= t.x + t.width;
    case Bottom:
        return y >= t.y;
    case Right:
        return x >= t.x;
    default:
        return x >= t.x && x <= t.x + t.width && y >= t.y && y <= t.y + t.height;
    }
}

// ---- state ----

ZocToolbar::Space ZocToolbar::GetOccupiedSpace(bool force) const {
    // With force the hidden toolbar still reports the space it takes when shown, which Show uses
    // to announce hiding and showing.
    if (mHidden && !force)
        return {};
    return SpaceFor(mDockState, mWidth, mHeight);
}

ImVec2 ZocToolbar::GetItemInnerSize(float factor) const {
    // The factor stretches an item along the strip's length only; the thickness stays the item
    // size.
    return mHorizontal ? ImVec2(factor * mItemSize, mItemSize) : ImVec2(mItemSize, factor * mItemSize);
}

ImVec2 ZocToolbar::GetItemOuterSize(float factor) const {
    return mHorizontal ? ImVec2(factor * mItemOuterSize, mItemOuterSize)
                       : ImVec2(mItemOuterSize, factor * mItemOuterSize);
}

ZocToolbar::Rect ZocToolbar::WorkArea() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
}

void ZocToolbar::UpdateState() {
    // Fed the current orientation because the rules decide whether to flip it, not the orientation
    // from scratch.
    const Docking docking = DecideDocking(mHorizontal, GetRect(), WorkArea());
    mHorizontal = docking.horizontal;
    mDockState = docking.dock;
}

void ZocToolbar::RePosition() {
    const ImVec2 place = PlaceFor(mDockState, GetRect(), WorkArea());
    // Set every frame so a snapped or clamped place wins over where the window was.
    ImGui::SetNextWindowPos(place, ImGuiCond_Always);
}

void ZocToolbar::SetStateForTest(bool horizontal, int dock, const Rect& rect) {
    mHorizontal = horizontal;
    mDockState = dock;
    mX = rect.x, mY = rect.y, mWidth = rect.width, mHeight = rect.height;
}

// ---- items and drawing ----

void ZocToolbar::Initialize() {
    // Items are built once; later calls keep the existing list.
    if (!mItems.empty())
        return;
    using A = ZocAction;
    // The outer size adds the frame padding on both sides to the item size.
    mItemOuterSize = mItemSize + 2.0f * ImGui::GetStyle().FramePadding.y;
    const ZocSettings::Toolbar& settings = ZocSettings::Instance().toolbar;
    // The handle stays owned by the item list; mDragger only points into it for hit-testing in
    // HandleEvent.
    auto dragger = std::make_unique<ZocToolbarDragger>(0.5f, "Press to drag toolbar");
    mDragger = dragger.get();
    mItems.push_back(std::move(dragger));
    mItems.push_back(std::make_unique<ZocToolbarSpacing>(0.65f));
    // This button must stay at index 2: Show anchors the menu on mItems[2].
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("menu", A::smOnSideMenu));
    mItems.push_back(std::make_unique<ZocToolbarSpacing>(0.1f));
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("connect", A::smOnToviConnect));
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("fullscreen", A::smOnFullScreen));
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("fit_1_1", A::smOnFitToVideoSize));
    mItems.push_back(std::make_unique<ZocToolbarConfigurableImageButton>("paste", A::smOnClipboardPaste,
                                                                         settings.pasteButtonOnToolbar));
    mItems.push_back(std::make_unique<ZocToolbarConfigurableImageButton>(
        "ctrlaltdel", A::smOnSendHotkeyToTovi_CtrlAltDel, settings.ctrlAltDelButtonOnToolbar));
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("camera", A::smOnScreenshot));
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("camcorder", A::smOnAvRecord, "stop"));
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("screen_text", A::smOnCopyScreenText));
    mItems.push_back(std::make_unique<ZocToolbarSpacing>(0.25f));
    mItems.push_back(std::make_unique<ZocToolbarConfigurableImageButton>("gpio", A::smOnToviSidePorts,
                                                                         settings.gpioButtonOnToolbar));
    mItems.push_back(std::make_unique<ZocToolbarImageLedButton>("atx_power", A::smOnAtxPower));
    mItems.push_back(std::make_unique<ZocToolbarSpacing>(0.2f));
    // One macro button per entry of the macro action list, numbered by position.
    for (size_t i = 0; i < A::smOnKeyboardMacroList.size(); ++i)
        mItems.push_back(std::make_unique<ZocToolbarMacroButton>(int(i), A::smOnKeyboardMacroList[i]));
    // The stretcher comes before the settings button in the list.
    mItems.push_back(std::make_unique<ZocToolbarStretcher>());
    mItems.push_back(std::make_unique<ZocToolbarImageButton>("settings", A::smOnSettingsDialog));
}

void ZocToolbar::Show() {
    const bool hidden = ZocGlobals::toolbarHidden;
    // The first frame only records the state, so no space event is posted at start-up.
    if (!mHiddenKnown) {
        mHiddenKnown = true;
        mHidden = hidden;
    } else if (hidden != mHidden) {
        mHidden = hidden;
        // Forced so that both directions announce the docked space even though mHidden is already
        // updated.
        const Space docked = GetOccupiedSpace(true);
        if (hidden)
            PostSpaceEvent(docked, Space{});
        else
            PostSpaceEvent(Space{}, docked);
    }
    if (hidden) {
        // The menu opens from the toolbar: it must not stay open, unseen,
        // holding back the capture.
        ZocGlobals::menuShown = false;
        mDragging = false;
        return;
    }
    if (mItems.empty())
        Initialize();

    const bool docked = mDockState != Floating;
    // Counts the pushes so the single PopStyleVar below removes exactly as many as this frame
    // pushed.
    int styleVars = 0;
    if (docked)
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f), ++styleVars;
    else
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f), ++styleVars;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(3, 3)), ++styleVars;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5.0f), ++styleVars;

    // While dragging, the window goes where HandleEvent put mX and mY instead of the snapped
    // place.
    if (!mDragging) {
        RePosition();
    } else {
        ImGui::SetNextWindowPos(ImVec2(mX, mY), ImGuiCond_Always);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2, 2)), ++styleVars;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2)), ++styleVars;
    // Buttons are drawn in the window background colour; the former button colour is handed to
    // items as the highlight.
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
    const ImVec4 highlight = ImGui::GetStyle().Colors[ImGuiCol_Button];
    // Moved by HandleEvent alone (NoMove): the handle's drag follows the
    // pointer's events, not the GUI's window moving.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    ImVec2 menuAnchor(0, 0);
    // End is called whether or not Begin reports the window as visible, as the GUI requires.
    if (ImGui::Begin("##FloatingToolbar", nullptr, flags)) {
        for (auto& item : mItems) {
            const ImVec2 itemMin = ImGui::GetCursorScreenPos();
            const bool placed = item->Show(*this, highlight);
            // Records where the menu button was drawn so the menu opens beside it.
            if (placed && item.get() == mItems[2].get())
                menuAnchor = itemMin; // the menu button
            if (placed && mHorizontal)
                ImGui::SameLine(0, 2);
        }
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        // The measured rectangle is what GetRect and the next frame's events use.
        mX = pos.x, mY = pos.y, mWidth = size.x, mHeight = size.y;
        ZocUiTestMap::MarkArea("toolbar", mX, mY, mX + mWidth, mY + mHeight);
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(styleVars);
    // Posted only after the drag ended and the window was laid out, comparing with the space
    // recorded at the button press.
    if (mSpaceChangePending && !mDragging) {
        mSpaceChangePending = false;
        PostSpaceEvent(mSpaceAtButtonDown, GetOccupiedSpace(false));
    }

    if (ZocGlobals::menuShown) {
        // Beside the menu button, on the side facing the work area.
        if (mHorizontal) {
            // Opens below a horizontal strip unless it is docked at the bottom, where it opens
            // above.
            const bool below = mDockState != Bottom;
            ZocMenu::ShowMenu(ImVec2(menuAnchor.x, below ? mY + mHeight : mY),
                              ImVec2(0, below ? 2.0f : -2.0f));
        } else {
            const bool right = mDockState != Right;
            ZocMenu::ShowMenu(ImVec2(right ? mX + mWidth : mX, menuAnchor.y),
                              ImVec2(right ? 2.0f : -2.0f, 0));
        }
    }
}

// ---- events ----

Uint32 ZocToolbar::CloseMenu(Uint32, void*) {
    // Returning 0 tells SDL not to repeat the timer.
    ZocGlobals::menuShown = false;
    sClosePending = false;
    return 0; // once
}

void ZocToolbar::StartMenuCloseTimer() {
    // Pending from before the timer is added: its callback may run before
    // the add returns, and then the slot must already be free again.
    if (sClosePending.exchange(true))
        return;
    const SDL_TimerID timer = sAddTimer(kMenuCloseDelayMs, &ZocToolbar::CloseMenu, nullptr);
    // A timer id of 0 means adding failed, so the menu is closed immediately instead.
    if (timer == 0) {
        ZocGlobals::menuShown = false; // no timer thread: close at once
        sClosePending = false;
        return;
    }
    sCloseTimer = timer; // only for the destructor's removal
}

bool ZocToolbar::HandleEvent(const SDL_Event& event) {
    float x = 0, y = 0;
    // Only mouse events carry a position; every other event is left to others and reports false.
    switch (event.type) {
    case SDL_MOUSEMOTION:
        x = float(event.motion.x), y = float(event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        x = float(event.button.x), y = float(event.button.y);
        break;
    case SDL_MOUSEWHEEL:
        x = float(event.wheel.mouseX), y = float(event.wheel.mouseY);
        break;
    default:
        return false;
    }
    // A hidden or not yet built toolbar never claims the pointer.
    const bool on = !mHidden && !mItems.empty() && IsOnToolbar(mDockState, GetRect(), x, y);
    switch (event.type) {
    case SDL_MOUSEMOTION:
        // The toolbar follows the pointer, held where it was grabbed.
        if (mDragging) {
            // With the grab offset 5,10 and the pointer at 100,50, the strip's corner goes to
            // 95,40.
            mX = x - mGrab.x, mY = y - mGrab.y;
            // Docking and orientation are re-decided on every motion, so the strip snaps while it
            // is dragged.
            UpdateState();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        // A click outside the open side menu closes it a moment later (a
        // click on the menu's own items closes it when one is chosen).
        if (ZocGlobals::menuShown && mMenuCloseArmed && !ZocMenu::IsOver(x, y))
            StartMenuCloseTimer();
        mMenuCloseArmed = false;
        // Saved to tell at the release whether the drag changed the dock, and which space to
        // report as the old one.
        mDockAtButtonDown = mDockState;
        mSpaceAtButtonDown = GetOccupiedSpace(false);
        // Pressed on the handle: where the button went down decides (the
        // GUI's own idea of the pointer may be a frame behind).
        if (on && event.button.button == SDL_BUTTON_LEFT)
            mDragging = mDragger && mDragger->Contains(x, y);
        if (mDragging)
            mGrab = ImVec2(x - mX, y - mY);
        break;
    case SDL_MOUSEBUTTONUP:
        // Every release ends a drag, wherever the pointer is.
        mMenuCloseArmed = true;
        mDragging = false;
        // Announced even when the pointer ended off the strip (the window
        // is resized by this event alone), once the next frame has laid the
        // toolbar out in its new place and orientation.
        if (mDockState != mDockAtButtonDown)
            mSpaceChangePending = true;
        break;
    default:
        break;
    }
    // True when the pointer is on the toolbar's area as the toolbar stood before this event moved
    // it.
    return on;
}
