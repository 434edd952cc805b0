/*
 * Frees SDL's state of the calling thread, so it must end there.
 */
#include "platform/linux/ZomSdlThreadState.h"

#include <SDL.h>

ZomSdlThreadState::~ZomSdlThreadState() {
    SDL_TLSCleanup();
}
