#pragma once
#include <SDL.h>

#include <cstdint>

// Facts about SDL events that every window of the program needs alike.
class ZocSdlEvents {
public:
    // The id of the window an event belongs to, 0 for events of no window
    // (quit, user events, devices).
    static uint32_t WindowId(const SDL_Event& event);
};
