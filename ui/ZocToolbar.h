#pragma once
#include <imgui.h>

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class ZocToolbarItem;
class ZocToolbarDragger;

// The toolbar: a strip of icon and text buttons over the main window, docked
// at an edge of the work area (top by default) or floating, moved by its drag
// handle; docked left or right it is vertical. While docked it reserves its
// strip for the main panel, and each change of that strip is announced with a
// ZocEvent::Type::ToolbarSpace user event (see SpaceEvent). Drawn by the main
// frame every GUI frame; sees the main window's events before the capture
// does and consumes the mouse events that fall on it. Main thread only, but
// for the side menu's close timer (SDL's timer thread, menuShown only).
class ZocToolbar {
public:
    enum Dock : int { Floating = 0, Top = 1, Left = 2, Bottom = 3, Right = 4 };

    struct Rect {
        float x = 0, y = 0, width = 0, height = 0;
    };
    // The space a docked toolbar reserves: leading at the top or left edge,
    // trailing at the bottom or right edge.
    struct Space {
        ImVec2 leading{0, 0};
        ImVec2 trailing{0, 0};
        bool operator==(const Space& o) const {
            return leading.x == o.leading.x && leading.y == o.leading.y && trailing.x == o.trailing.x &&
                   trailing.y == o.trailing.y;
        }
        bool operator!=(const Space& o) const { return !(*this == o); }
    };

    // The ToolbarSpace event: SDL's user-event header, then the old and the
    // new space as float pairs, overlaid on an SDL_Event.
    struct SpaceEvent {
        Uint32 type;
        Uint32 timestamp;
        Uint32 windowID;
        Sint32 code;
        float oldLeading[2];
        float oldTrailing[2];
        float newLeading[2];
        float newTrailing[2];
    };
    static_assert(sizeof(SpaceEvent) == 48, "four float pairs after the 16-byte user-event header");
    static_assert(sizeof(SpaceEvent) <= sizeof(SDL_Event), "the space event must fit an SDL_Event");
    static_assert(offsetof(SpaceEvent, code) == offsetof(SDL_UserEvent, code),
                  "same header as SDL_UserEvent");
    // Writes or reads the spaces of an SDL event of the registered type.
    static SDL_Event MakeSpaceEvent(Uint32 type, const Space& before, const Space& after);
    static void ReadSpaceEvent(const SDL_Event& event, Space& before, Space& after);

    explicit ZocToolbar(float itemSize);
    ~ZocToolbar();
    ZocToolbar(const ZocToolbar&) = delete;
    ZocToolbar& operator=(const ZocToolbar&) = delete;

    // The one toolbar of the program (the main frame creates and destroys it).
    static ZocToolbar* Get();
    static void Create(float itemSize);
    static void Destroy();

    void Initialize(); // the items (the first Show calls it)
    void Show();
    // True when `event` falls on the toolbar (then it is consumed).
    bool HandleEvent(const SDL_Event& event);
    // The docked toolbar's reserved space; zero when floating, and when
    // hidden unless `force`.
    Space GetOccupiedSpace(bool force) const;
    // (factor x size, size) for a horizontal toolbar, swapped for a vertical one.
    ImVec2 GetItemInnerSize(float factor) const;
    ImVec2 GetItemOuterSize(float factor) const;
    void UpdateState(); // docking decision while dragging
    void RePosition();  // places the window for its dock state

    bool IsHorizontal() const { return mHorizontal; }
    bool IsDragging() const { return mDragging; }
    int GetDockState() const { return mDockState; }
    Rect GetRect() const { return {mX, mY, mWidth, mHeight}; }
    float ItemSize() const { return mItemSize; }
    float ItemOuterSize() const { return mItemOuterSize; }

    // The pure rules behind UpdateState, RePosition and GetOccupiedSpace.
    struct Docking {
        bool horizontal;
        int dock;
    };
    static Docking DecideDocking(bool horizontal, const Rect& toolbar, const Rect& work);
    // Where the window goes for `dock`; a floating toolbar is only pulled
    // back inside the work area.
    static ImVec2 PlaceFor(int dock, const Rect& toolbar, const Rect& work);
    static Space SpaceFor(int dock, float width, float height);
    // Whether window position (x, y) is on a toolbar docked at `dock`.
    static bool IsOnToolbar(int dock, const Rect& toolbar, float x, float y);

    // Tests: state as a drag would leave it.
    void SetStateForTest(bool horizontal, int dock, const Rect& rect);

private:
    void PostSpaceEvent(const Space& before, const Space& after) const;
    void StartMenuCloseTimer();
    static Uint32 CloseMenu(Uint32 interval, void* param);
    static Rect WorkArea();

    bool mHorizontal = true;
    bool mDragging = false;
    int mDockState = Top;
    float mX = 0, mY = 0, mWidth = 0, mHeight = 0;
    std::vector<std::unique_ptr<ZocToolbarItem>> mItems;
    float mItemSize;
    float mItemOuterSize = 0;
    ZocToolbarDragger* mDragger = nullptr;

    bool mHiddenKnown = false;
    bool mHidden = false;
    // A button-up arms the side menu's closing by the next button-down.
    bool mMenuCloseArmed = false;
    ImVec2 mGrab{0, 0}; // the pointer's offset from the toolbar's corner while dragging
    int mDockAtButtonDown = Top;
    Space mSpaceAtButtonDown;
    bool mSpaceChangePending = false; // posted by the next Show
    // The side menu's close timer (SDL's timer thread); one at a time,
    // pending until its callback ran. The callback touches only
    // sClosePending and menuShown.
    static inline std::atomic<bool> sClosePending{false};
    static inline std::atomic<SDL_TimerID> sCloseTimer{0};

public:
    // How the close timer is added (tests put in a timer that fires at once).
    static inline SDL_TimerID (*sAddTimer)(Uint32, SDL_TimerCallback, void*) = &SDL_AddTimer;
};
