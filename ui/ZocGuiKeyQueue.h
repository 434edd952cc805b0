#pragma once
// Key and text events on their way to the GUI, so that every press reaches a
// text field once. The GUI reads each key's state once a frame and acts on
// one key of a text field a frame (text typed in the frame before it): a
// press and its release handed over between two frames would cancel out (a
// quick Backspace or arrow would do nothing), and two keys in one frame
// would lose one. So these events (and mouse buttons, which must not
// overtake them) wait in order, and each frame takes text and clicks up to
// and including one key change; the rest waits for the next frame.
// Main thread.
#include <SDL.h>

#include <deque>
#include <functional>

class ZocGuiKeyQueue {
public:
    using Deliver = std::function<void(const SDL_Event&)>;

    // An event for the GUI: key, text and mouse button events are handed to
    // `deliver` now or, when this frame took its key change already, at the
    // start of a later frame, in order; any other event at once.
    void Push(const SDL_Event& event, const Deliver& deliver);
    // Right before the GUI's next frame: waiting events are handed over, as
    // many as that frame still takes; later events belong to the frame after.
    void BeginFrame(const Deliver& deliver);
    // Events still waiting: the caller should draw another frame soon.
    bool HasHeld() const { return !mHeld.empty(); }
    // The GUI's modifier flags as they were when a key event happened (the
    // SDL backend reads them when the event is handed over, which may be a
    // frame later).
    static void SetModifiers(const SDL_Event& event);

private:
    void Drain(const Deliver& deliver);

    std::deque<SDL_Event> mHeld;
    bool mKeyChanged = false; // this frame took its key change
};
